#pragma once

#include "station/station_controller.h"
#include "station/station_options.h"

#include <QList>
#include <QMainWindow>

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class SlotWidget;

inline const QString kStationImageFile = QStringLiteral("station.bin");

// The production-line window. It only starts the controller's steps and maps its states to
// texts, colours and enabled widgets; nothing here waits.
class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    StationWindow(Seams seams, StationOptions options, const QString &imagePath = kStationImageFile,
                  QWidget *parent = nullptr);

    StationController &controller() { return controller_; }
    // Copies the run's report to `path`; an error text, empty on success.
    QString saveReport(const QString &path) const;
    // Closes as the close button does, without asking: a stop signal from the system.
    void closeWithoutAsking();
    int columns() const { return columns_; }

    QComboBox *const typeBox;
    QComboBox *const firmwareBox;
    QCheckBox *const verifyBox;
    QPushButton *const startButton;
    QPushButton *const stopButton;
    QLabel *const status;
    // Under the status line while records wait to be sent to the line's database.
    QLabel *const recordsStatus;
    QLabel *const unusedPorts;
    QLabel *const passedCount;
    QLabel *const failedCount;
    QLabel *const stoppedCount;
    QLabel *const inProgressCount;
    QLabel *const totalCount;
    QLabel *const firstPassYieldValue;
    QLabel *const yieldValue;
    QPushButton *const newShiftButton;
    QPushButton *const reportButton;
    // Shown with --ask-serial only: the field, the queued labels as buttons that remove them, and
    // a refused label's message.
    QLineEdit *const labelField;
    QList<QPushButton *> queuedLabels;
    QLabel *const labelMessage;
    // In the controller's order; placed on screen with the ones needing the operator first.
    QList<SlotWidget *> slotWidgets;
    // Whether the slot is inside the slot area's visible part now.
    bool slotInView(int index) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    QWidget *counter(QLabel *value, const QString &caption, const QString &colour);
    StationSettings chosenSettings() const;
    void startPressed();
    void stopPressed();
    void startFailed(const QString &reason);
    void showCatalogue(int type, const QStringList &names, const QString &current);
    void showStatus(const QString &text, bool failure);
    void showRecords(int pending, const QString &problem);
    void showState();
    void showCounters();
    void addSlot(int index);
    void showSlot(int index);
    void placeSlots();
    void redrawRunningSlots();
    void slotFinished(int index, bool passed);
    void askForNewShift();
    void askForReportFile();
    void takeLabel();
    void showLabels();
    void keepLabelFocus();
    int slotHeight(bool compact);

    StationController controller_;
    const StationOptions options_;
    QGridLayout *grid_;
    QScrollArea *scroll_;
    QHBoxLayout *labelQueueRow_;
    // Where each slot is in the grid now, in the controller's order.
    QList<int> placedAt_;
    QList<bool> needingOperator_;
    bool compact_ = false;
    int fullSlotHeight_ = 0;
    int compactSlotHeight_ = 0;
    QTimer *clockTick_;
    QTimer *lockedRetry_;
    QString failure_;
    // The step of a start under way.
    QString stepText_;
    // The failure is a refused catalogue or image, shown in red.
    QString preferredFirmware_;
    bool watched_ = false;
    bool stopped_ = false;
    bool closeAsked_ = false;
    int columns_ = 1;
};
