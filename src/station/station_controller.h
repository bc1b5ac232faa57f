#pragma once

#include "device/clock.h"
#include "firmware/request_limits.h"
#include "ports/port_transfers.h"
#include "ports/seams.h"
#include "station/run_report.h"
#include "station/slot_state.h"
#include "station/unit_record.h"
#include "ui/background_threads.h"
#include "ui/catalogue_refresh.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

class WatchMode;

struct StationSettings {
    // The server's type number: the position in the type box plus 1.
    int type = 1;
    QString firmware;
    bool verify = false;
};

// The units of one production run. Stopped units are neither passed nor failed.
struct StationCounters {
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    int total() const { return passed + failed + stopped; }
    // Passed among the units that were judged, in percent; -1 before the first.
    int yieldPercent() const;
};

// The station without its widgets: the catalogue, the image, watching the ports, one slot per
// port that appears, counters and the report of the run. Every blocking step runs on a thread of
// its own; results arrive on the owner's thread.
class StationController : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Preparing, Watching, Stopping };

    // The ports listed now are the computer's own and are left alone for good.
    StationController(Seams seams, QString serverUrl, QString imagePath, QObject *parent = nullptr);
    ~StationController() override;

    // The latest type asked for wins: a result for an older one is dropped.
    void refreshCatalogue(int type);
    // Starts a production run: checks that the catalogue lists the firmware, downloads it, then
    // serves every port that appeared since the station opened, stopped slots whose adapter is
    // still plugged in included. Refused (false) unless idle.
    bool start(const StationSettings &settings);
    // Ends the download and the running transfers through their stop flags and stops watching;
    // nothing starts after it.
    void stop();
    // Runs a failed or stopped slot again while watching; false when it cannot run now.
    bool retry(int index);
    void resetCounters();
    // The next adapter that starts takes this label.
    void setNextLabel(const QString &label) { nextLabel_ = label; }
    const QString &nextLabel() const { return nextLabel_; }
    // Stops as stop() does, ends the server requests at once and starts nothing more: the window
    // is closing.
    void shutDown();

    State state() const { return state_; }
    const QStringList &leftAlone() const { return leftAlone_; }
    const QList<SlotState> &slotStates() const { return slots_; }
    StationCounters counters() const { return counters_; }
    const RunReport &report() const { return report_; }
    const Clock &clock() const { return systemClock(); }
    int runningTransfers() const;

signals:
    void catalogueLoaded(int type, const QStringList &names, const QString &current);
    // With the located reason; a signed catalogue that was not trusted says so.
    void catalogueFailed(int type, const QString &reason);
    void stateChanged();
    // A start that ended before watching, with the reason in the operator's words.
    void startFailed(const QString &reason);
    void slotAdded(int index);
    void slotChanged(int index);
    // A slot's run has ended.
    void slotFinished(int index, bool passed);
    void countersChanged();
    // The run's report file could not be written.
    void reportFailed(const QString &error);

private:
    RequestLimits stoppedBy(const std::atomic_bool &flag) const;
    void prepared(const QString &failure);
    void setState(State state);
    void watch();
    void watchStopped();
    int slotIndex(const QString &port) const;
    void onAdapterStarted(const QString &port);
    void onTransferStarted(const QString &port, Operation operation, qint64 totalBytes);
    void onProgressed(const QString &port, qint64 bytesDone);
    void onAdapterFinished(const QString &port, Operation operation, const TransferReport &report);
    void onPortGone(const QString &port);

    const Seams seams_;
    const QString serverUrl_;
    const QString imagePath_;
    QStringList leftAlone_;
    State state_ = State::Idle;
    StationSettings settings_;
    bool stopRequested_ = false;
    std::atomic_bool closing_{false};
    // Set by Stop and by closing: ends the run's download at once.
    std::atomic_bool preparationStop_{false};
    CatalogueRefresh catalogue_;
    BackgroundThreads preparation_;
    WatchMode *watch_ = nullptr;
    QList<SlotState> slots_;
    StationCounters counters_;
    RunReport report_;
    QString nextLabel_;
    QString retrying_;
};
