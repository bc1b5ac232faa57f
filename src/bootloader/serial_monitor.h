#pragma once

#include "bootloader/fixed_port_start.h"
#include "bootloader/window_operation.h"
#include "device/finish_reason.h"
#include "ports/seams.h"
#include "ui/catalogue_refresh.h"

#include <QMainWindow>
#include <atomic>
#include <memory>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class ThreadName;
class ThreadUpload;
class ThreadVerif;

class SerialMonitor : public QMainWindow {
    Q_OBJECT
public:
    // An empty server address: the one the program was built with.
    explicit SerialMonitor(Seams seams = {}, QString serverUrl = {}, QWidget *parent = nullptr);
    ~SerialMonitor() override;

    QString deviceName;
    QString fixedComPort;
    int clear_com_port = 0;

    QComboBox *portNames;
    QCheckBox *fixPort;
    QCheckBox *fixFile;
    QLabel *serialDataHex;
    QComboBox *type_var;
    QComboBox *sketch_var;
    QProgressBar *progressBar;
    QLabel *ipaddr;
    QPushButton *nameButton;
    QPushButton *bootButton;
    QPushButton *verifButton;

    std::unique_ptr<ThreadUpload> threadclass;
    QThread *classthread;
    std::unique_ptr<ThreadVerif> verifclass;
    QThread *verifthread;
    std::unique_ptr<ThreadName> nameclass;
    QTimer *timer;

    bool operationRunning() const { return operation_->running(); }

public slots:
    void change_sketch_var();
    void searchData();
    void bootData(bool checked = false);
    void verifData();
    void nameData();
    void start_process();
    void changeProgress(int num_send);
    void finishSignal_process(int error);
    void finishSignal_verif(int error);
    void finishSignal_name(int error);
    void connectToPort();
    void changeCOM();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWidgets();
    void buildLayout();
    void createWorkers();
    void connectOperation();
    int typeNumber() const;
    void showCatalogue(const Catalogue &catalogue, bool mayReportFailure);
    void showChooseFirmware();
    OperationInputs inputsFor(OperationKind kind) const;
    void startByButton(OperationKind kind);
    void startByTick();
    bool startOperation(const OperationInputs &inputs, bool byTick);
    QPushButton *buttonOf(OperationKind kind) const;
    void announceStart(QPushButton *button, const QString &status);
    void showFailedStart(QPushButton *button, const QString &status);
    void onStartFailed(StartFailure failure);
    void onImageReady(qint64 bytes);
    void onFinished(OperationKind kind, int code, const QString &name);
    // The buttons and the boxes whose choice an operation takes as its input.
    void setOperationWidgetsEnabled(bool enabled);
    // Code 0 turns the operation's button green; 1 and 2 turn it red and the firmware box blue.
    // The status line shows the code's text, when the operation has texts.
    void showOutcome(QPushButton *button, int error, const QStringList &statusByCode);
    void requestStop();

    const Seams seams_;
    const QString serverUrl_;
    bool startedByTick_ = false;
    // Why the last verification ended; its text tells a difference from an adapter that did not answer.
    FinishReason verifyReason_ = FinishReason::NoAnswer;
    std::atomic_bool closing_{false};
    CatalogueRefresh catalogue_;
    FixedPortStart fixedStart_;
    // Declared after the workers it drives, so it is gone before them; it waits for their threads.
    std::unique_ptr<WindowOperation> operation_;
};
