#pragma once

#include "station/station_controller.h"
#include "station/station_options.h"

#include <QList>
#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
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
    // Writes the session's report; an error text, empty on success.
    QString saveReport(const QString &path) const;

    QComboBox *const typeBox;
    QComboBox *const firmwareBox;
    QCheckBox *const verifyBox;
    QPushButton *const startButton;
    QPushButton *const stopButton;
    QLabel *const status;
    QLabel *const passedCount;
    QLabel *const failedCount;
    QLabel *const totalCount;
    QPushButton *const resetButton;
    QPushButton *const reportButton;
    QList<SlotWidget *> slotWidgets;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    QWidget *counter(QLabel *value, const QString &caption, const QString &colour);
    StationSettings chosenSettings() const;
    void startPressed();
    void showCatalogue(int type, const QStringList &names, const QString &current);
    void showState();
    void showCounters();
    void addSlot(int index);
    void showSlot(int index);
    void redrawRunningSlots();
    void askForReportFile();

    StationController controller_;
    const StationOptions options_;
    QGridLayout *grid_;
    QTimer *clockTick_;
    QString failure_;
    // The failure is a refused catalogue or image, shown in red.
    bool failureRefused_ = false;
    QString preferredFirmware_;
    bool watched_ = false;
};
