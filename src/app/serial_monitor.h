#pragma once

#include "clock.h"
#include "window_seams.h"

#include <QMainWindow>
#include <memory>

class DeviceWorker;
class QCheckBox;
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
    explicit SerialMonitor(WindowSeams seams = {}, QWidget *parent = nullptr);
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

public slots:
    void change_sketch_var();
    void searchData();
    void senddData();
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

private:
    void buildWidgets();
    void buildLayout();
    void createWorkers();
    int typeNumber() const;
    // Downloads the chosen image unless re-downloading is forbidden, then sizes the progress bar
    // to upfile.bin. Returns what went wrong, empty when the image is ready.
    QString readyImage();
    void announceStart(QPushButton *button, const QString &status);
    void startTransfer(QPushButton *button, const QString &status, DeviceWorker &worker, QThread *thread);
    void showFailedStart(QPushButton *button, const QString &status);
    // The port and the journal context go to the worker, which reads them once it runs.
    void handOver(DeviceWorker &worker);
    // Does nothing while the thread runs: its worker may be reading what it was handed.
    void startOnThread(DeviceWorker &worker, QThread *thread);
    bool transferRunning(const QThread *except = nullptr) const;
    void setButtonsEnabled(bool enabled);
    void enableButtonsWhenIdle();
    // Code 0 turns the operation's button green; 1 and 2 turn it red and the firmware box blue.
    // The status line shows the code's text, when the operation has texts. `finishing` is the
    // reporting worker's thread, which may not have ended yet.
    void showOutcome(QPushButton *button, int error, const QStringList &statusByCode, const QThread *finishing);
    // Selects the entry with exactly this text; without one the selection stays as it is.
    void selectPort(const QString &port);

    WindowSeams seams_;
    // A port-watcher tick tries no download before this instant.
    Clock::Instant nextTickDownload_{};
    bool fixedPortReturned_ = false;
};
