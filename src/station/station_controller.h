#pragma once

#include "device/clock.h"
#include "firmware/request_limits.h"
#include "metrics/line_metrics.h"
#include "ports/port_transfers.h"
#include "ports/presence_watcher.h"
#include "ports/seams.h"
#include "records/record_sender.h"
#include "station/record_writer.h"
#include "station/run_report.h"
#include "station/slot_state.h"
#include "station/unit_record.h"
#include "ui/background_threads.h"
#include "ui/catalogue_refresh.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class AdapterRuns;

struct StationSettings {
    // The server's type number: the position in the type box plus 1.
    int type = 1;
    QString firmware;
    bool verify = false;
};

// Where the station reports its attempts besides its own report.
struct StationLine {
    // A libpq connection URI; empty: no records are sent.
    QString recordsUrl;
    QString stationName;
    // Where records wait to be sent; empty: the program's application data folder.
    QString pendingFolder;
    // Where to serve /metrics; none: no figures are served.
    std::optional<ListenAddress> metrics;
};

// The units of one shift, each counted once however often it was tried; a unit's last attempt
// decides where it counts. Stopped units are neither passed nor failed.
struct StationCounters {
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    // Plugged in and not finished: waiting, being written or verified.
    int inProgress = 0;
    // Passed at their first attempt.
    int passedFirst = 0;
    int total() const { return passed + failed + stopped + inProgress; }
    // Among the units that were judged (passed or failed), in percent; -1 before the first.
    int firstPassYield() const;
    int finalYield() const;
};

// The station without its widgets: the catalogue, the image, watching the ports from the start,
// one slot per adapter plugged in, the units and the report of the shift. Every blocking step runs
// on a thread of its own; results arrive on the owner's thread.
class StationController : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Preparing, Watching, Stopping };
    // What a start is doing before it watches.
    enum class Step { List, Download, DownloadSigned };
    enum class LabelOutcome { Queued, Given, Duplicate, Empty, TooLong };

    // The ports listed now are the computer's own and are left alone until they go.
    StationController(Seams seams, QString serverUrl, QString imagePath, bool askLabels = false,
                      QObject *parent = nullptr);
    ~StationController() override;

    // The latest type asked for wins: a result for an older one is dropped.
    void refreshCatalogue(int type);
    // Starts serving: checks that the catalogue lists the firmware (one list request), downloads
    // it, then serves every adapter waiting in its slot, stopped ones still plugged in included.
    // Refused (false) unless idle.
    bool start(const StationSettings &settings);
    // Ends the download and the running transfers through their stop flags and stops serving;
    // nothing starts after it. The shift goes on.
    void stop();
    // Runs a failed or stopped slot whose adapter is plugged in again; false when it cannot now.
    bool retry(int index);
    // Ends the shift: counters from zero and a new report file.
    void newShift();
    // With labels asked for: gives the label to the adapter waiting longest for one, or queues it
    // for the next adapter plugged in. A label already queued, on an adapter in its run, or on a
    // unit that passed this shift is refused; a unit whose attempt failed may be labelled again.
    LabelOutcome takeLabel(const QString &label);
    void removeQueuedLabel(int position);
    const QStringList &labelQueue() const { return labelQueue_; }
    // Sends every attempt from now on to the line's database and serves the figures; false (with
    // `problem`) when the metrics address cannot be used. Call once, before the first unit.
    bool reportToLine(const StationLine &line, QString *problem);
    // Records on disk not yet committed by the database, and why; 0 without records.
    int recordsPending() const { return sender_ ? sender_->pending() : 0; }
    QString recordsProblem() const { return sender_ ? sender_->problem() : QString(); }
    // The metrics endpoint's port, 0 when none serves.
    int metricsPort() const { return metrics_ ? metrics_->port() : 0; }
    // Stops as stop() does, ends the server requests at once and starts nothing more: the window
    // is closing.
    void shutDown();

    State state() const { return state_; }
    const QStringList &leftAlone() const { return leftAlone_; }
    const QList<SlotState> &slotStates() const { return slots_; }
    StationCounters counters() const;
    const RunReport &report() const { return report_; }
    const Clock &clock() const { return systemClock(); }
    int runningTransfers() const;

signals:
    void catalogueLoaded(int type, const QStringList &names, const QString &current);
    // With the reason in the operator's words; the detail goes to standard error.
    void catalogueFailed(int type, const QString &reason);
    void stateChanged();
    void stepChanged(Step step);
    // A start that ended before watching, with the reason in the operator's words.
    void startFailed(const QString &reason);
    void slotAdded(int index);
    void slotChanged(int index);
    // A slot's run has ended.
    void slotFinished(int index, bool passed);
    void countersChanged();
    void labelsChanged();
    // A port of the computer's own went away: it is an adapter port when it comes back.
    void leftAloneChanged();
    // The shift's report file could not be written.
    void reportFailed(const QString &error);
    // The count of records waiting to be sent, or the database's problem, changed.
    void recordsChanged(int pending, const QString &problem);

private:
    struct Unit {
        int attempts = 0;
        SlotPhase outcome = SlotPhase::Waiting;
    };

    RequestLimits stoppedBy(const std::atomic_bool &flag) const;
    void prepared(const QString &failure);
    void setState(State state);
    void watch();
    void watchStopped();
    void arrived(const QString &port);
    void returned(const QString &port);
    void portLeft(const QString &port);
    void left(int index);
    void serveWhenReady(int index);
    void release(int index);
    int slotIndex(const QString &port) const;
    bool labelInUse(const QString &label) const;
    void onAdapterStarted(const QString &port);
    void onTransferStarted(const QString &port, Operation operation, qint64 totalBytes);
    void onProgressed(const QString &port, qint64 bytesDone);
    void onAdapterFinished(const QString &port, Operation operation, const TransferReport &report);
    void recordAttempt(const SlotState &slot, bool ok, bool verified, const TransferReport &report);
    void sendRecord(const UnitRecord &record, FinishReason reason);
    void showFigures();

    const Seams seams_;
    const QString serverUrl_;
    const QString imagePath_;
    const bool askLabels_;
    PresenceWatcher presence_;
    QStringList leftAlone_;
    State state_ = State::Idle;
    StationSettings settings_;
    bool stopRequested_ = false;
    std::atomic_bool closing_{false};
    // Set by Stop and by closing: ends the run's download at once.
    std::atomic_bool preparationStop_{false};
    CatalogueRefresh catalogue_;
    BackgroundThreads preparation_;
    // The runs of the adapters, from the start of watching until it has stopped.
    AdapterRuns *watch_ = nullptr;
    QList<SlotState> slots_;
    QHash<QString, Unit> units_;
    QHash<QString, int> plugIns_;
    RunReport report_;
    QStringList labelQueue_;
    QString stationName_;
    std::unique_ptr<LineMetrics> metrics_;
    std::unique_ptr<RecordSender> sender_;
    // Puts records on disk in the order they came, off the window's thread: a flush to disk can
    // take milliseconds, and 32 units may end at once. Goes first, after its last record is kept.
    RecordWriter recordWriter_;
};
