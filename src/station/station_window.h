#pragma once

#include "station/station_controller.h"
#include "station/station_options.h"
#include "station/status_line.h"
#include "station/text_line.h"

#include <QList>
#include <QMainWindow>

class LabelQueueRow;
class QCheckBox;
class QMessageBox;
class QScreen;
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
    // Shows the window maximized on `screen` where a window manager runs; where none does (a kiosk
    // desktop, Xvfb) its geometry fills the screen all the same.
    void showFilling(QScreen *screen);
    // Closes as the close button does, without asking: a stop signal from the system.
    void closeWithoutAsking();
    int columns() const { return columns_; }

    QComboBox *const typeBox;
    QComboBox *const firmwareBox;
    QCheckBox *const verifyBox;
    QPushButton *const startButton;
    QPushButton *const stopButton;
    QLabel *const status;
    // Under the status line while records wait to be sent to the line's database: one line, with
    // the database's own words in its tooltip.
    TextLine *const recordsStatus;
    TextLine *const unusedPorts;
    // The shift's operator and work order, when given or asked for.
    TextLine *const shiftStaff;
    // Where the shift's report is, once it holds a row or was saved.
    TextLine *const reportLine;
    QLabel *const passedCount;
    QLabel *const failedCount;
    QLabel *const stoppedCount;
    QLabel *const inProgressCount;
    QLabel *const totalCount;
    QLabel *const firstPassYieldValue;
    QLabel *const yieldValue;
    QPushButton *const newShiftButton;
    QPushButton *const reportButton;
    // Shown with --ask-serial only: the field, the queued labels as buttons that remove them (on one
    // line, the rest counted), and a refused label's message.
    QLineEdit *const labelField;
    LabelQueueRow *const labelQueue;
    QList<QPushButton *> queuedLabels;
    TextLine *const labelMessage;
    // In the controller's order; placed on screen with the ones needing the operator first.
    QList<SlotWidget *> slotWidgets;
    // Whether the slot is inside the slot area's visible part now.
    bool slotInView(int index) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    QWidget *counter(QLabel *value, const QString &caption, const QString &colour);
    StationSettings chosenSettings() const;
    void startPressed();
    void stopPressed();
    void startFailed(const QString &reason);
    void showCatalogue(int type, const QStringList &names, const QString &current);
    void showStatus();
    void showRecords();
    void showState();
    void showCounters();
    void addSlot(int index);
    void showSlot(int index);
    void placeSlots();
    void redrawRunningSlots();
    void slotFinished(int index, bool passed);
    void askForNewShift();
    void askForShiftStaff();
    void beginShift(const QString &operatorName, const QString &workOrder);
    void askForReportFile();
    void showReportPath(const QString &path);
    // A question the station asks keeps what a scanner types meanwhile for the label queue.
    void catchScans(QMessageBox *question);
    void takeLabel();
    void takeLabelText(const QString &label);
    void showLabels();
    void keepLabelFocus();
    SlotState probeSlot() const;
    int slotHeight(bool compact);
    int compactSlotWidth();
    void keepWithinScreen();

    StationController controller_;
    const StationOptions options_;
    QGridLayout *grid_;
    QScrollArea *scroll_;
    // Where each slot is in the grid now, in the controller's order.
    QList<int> placedAt_;
    QList<bool> needingOperator_;
    bool compact_ = false;
    int fullSlotHeight_ = 0;
    int compactSlotHeight_ = 0;
    int compactSlotWidth_ = 0;
    QTimer *clockTick_;
    QTimer *lockedRetry_;
    StationStatus statusState_;
    QString preferredFirmware_;
    bool closeAsked_ = false;
    // What a scanner typed into an open question, until its Enter.
    QString scanned_;
    QWidget *questionOpen_ = nullptr;
    // The database's problem last said on standard error.
    QString shownRecordsProblem_;
    int columns_ = 1;
};
