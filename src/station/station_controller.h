#pragma once

#include "device/clock.h"
#include "firmware/request_limits.h"
#include "ports/port_transfers.h"
#include "ports/seams.h"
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

struct StationCounters {
    int passed = 0;
    int failed = 0;
    int total() const { return passed + failed; }
};

// The station without its widgets: the catalogue, the image, watching the ports, one slot per
// port that appears, counters and the records of the session's units. Every blocking step runs on
// a thread of its own; results arrive on the owner's thread.
class StationController : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Preparing, Watching, Stopping };

    StationController(Seams seams, QString serverUrl, QString publicKey, QString imagePath, QObject *parent = nullptr);
    ~StationController() override;

    // The latest type asked for wins: a result for an older one is dropped.
    void refreshCatalogue(int type);
    // Checks that the catalogue lists the firmware, downloads it, then watches the ports; the ports
    // present now are left alone. Refused (false) unless idle.
    bool start(const StationSettings &settings);
    // Ends the running transfers through their stop flag and stops watching; nothing starts after it.
    void stop();
    void resetCounters();
    // Stops as stop() does, ends the server requests at once and starts nothing more: the window
    // is closing.
    void shutDown();

    State state() const { return state_; }
    const QList<SlotState> &slotStates() const { return slots_; }
    StationCounters counters() const { return counters_; }
    const QList<UnitRecord> &records() const { return records_; }
    const Clock &clock() const { return systemClock(); }
    int runningTransfers() const;

signals:
    void catalogueLoaded(int type, const QStringList &names, const QString &current);
    void catalogueFailed(int type);
    void stateChanged();
    // A start that ended before watching, with the reason in the operator's words.
    void startFailed(const QString &reason);
    void slotAdded(int index);
    void slotChanged(int index);
    void countersChanged();

private:
    RequestLimits stoppedByClosing() const;
    void prepared(const QString &failure);
    void setState(State state);
    void watch();
    void watchStopped();
    int slotIndex(const QString &port) const;
    void onAdapterStarted(const QString &port);
    void onTransferStarted(const QString &port, Operation operation, qint64 totalBytes);
    void onProgressed(const QString &port, qint64 bytesDone);
    void onAdapterFinished(const QString &port, const TransferReport &report);
    void onPortGone(const QString &port);

    const Seams seams_;
    const QString serverUrl_;
    const QString publicKey_;
    const QString imagePath_;
    State state_ = State::Idle;
    StationSettings settings_;
    bool stopRequested_ = false;
    std::atomic_bool closing_{false};
    CatalogueRefresh catalogue_;
    BackgroundThreads preparation_;
    WatchMode *watch_ = nullptr;
    QList<SlotState> slots_;
    StationCounters counters_;
    QList<UnitRecord> records_;
};
