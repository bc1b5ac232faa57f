#include "station/station_controller.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "ports/adapter_runs.h"
#include "records/record_limits.h"
#include "station/server_failure_text.h"
#include "station/slot_text.h"
#include "station/station_texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace {

const QString kProgramName = QStringLiteral("quelvar-station");
// The key of a unit with neither label nor serial number: the port and how often something was
// plugged into it, so the second adapter on COM3 is "COM3#2".
const QString kPortUnit = QStringLiteral("%1#%2");

// Rounds to whole milliseconds and gives them back as seconds: 1.23456 s becomes 1234.56, then
// 1235, then 1.235.
double roundedSeconds(std::chrono::steady_clock::duration duration)
{
    return std::round(std::chrono::duration<double>(duration).count() * 1000) / 1000;
}

// The whole detail goes to standard error, for whoever looks after the line.
void logDetail(const QString &detail)
{
    std::fprintf(stderr, "quelvar-station: %s\n", detail.toUtf8().constData());
}

// The -1 stands for "nothing judged yet", which differs from a true 0 percent. Multiplying by
// 100.0 first keeps the division out of integers: 7 of 9 gives 77.8, rounded to 78.
int percentOf(int part, int whole)
{
    return whole == 0 ? -1 : int(std::lround(100.0 * part / whole));
}

// What the operator reads, and what standard error gets.
struct Failure {
    QString shown;
    QString detail;
};

// A refusal of what the server sent says so, whichever step it came in; anything else names the step.
Failure serverFailure(const QString &failedStatus, const FirmwareFailure &failure)
{
    const QString &status = failure.refused() ? station_text::kStatusRefused : failedStatus;
    return {status.arg(serverFailureText(failure)), status.arg(failure.detail)};
}

}  // namespace

// Stopped units and units in progress stay out of the divisor. With one unit passed at once and
// another passed on its second attempt, this is 1 of 2, 50 percent, while finalYield() is 2 of 2,
// 100 percent.
int StationCounters::firstPassYield() const
{
    return percentOf(passedFirst, passed + failed);
}

int StationCounters::finalYield() const
{
    return percentOf(passed, passed + failed);
}

StationController::StationController(Seams seams, QString serverUrl, QString imagePath, bool askLabels,
                                     QObject *parent)
    : QObject(parent),
      seams_(std::move(seams)),
      serverUrl_(std::move(serverUrl)),
      imagePath_(std::move(imagePath)),
      askLabels_(askLabels),
      presence_(seams_.listPorts),
      catalogue_(serverUrl_, seams_.publicKey, &closing_),
      report_(QDateTime::currentDateTime())
{
    connect(&catalogue_, &CatalogueRefresh::loaded, this, [this](int type, const Catalogue &result, bool) {
        const FirmwareFailure &error = result.list.failure.failed() ? result.list.failure : result.current.failure;
        if (error.failed()) {
            const Failure failure = serverFailure(station_text::kStatusCatalogueFailed, error);
            logDetail(failure.detail);
            return emit catalogueFailed(type, failure.shown);
        }
        emit catalogueLoaded(type, result.list.names, result.current.name.value_or(QString()));
    });
    connect(&presence_, &PresenceWatcher::arrived, this, &StationController::arrived);
    connect(&presence_, &PresenceWatcher::returned, this, &StationController::returned);
    connect(&presence_, &PresenceWatcher::left, this, &StationController::portLeft);
    presence_.start();
    leftAlone_ = presence_.present();
    connect(this, &StationController::countersChanged, this, &StationController::showFigures);
}

// The watch mode is deleted here by hand although it is a child of this object: children go in the
// QObject destructor, after the members, and its port callback reads `released_`.
StationController::~StationController()
{
    // The server requests end at once; their threads are waited for as the members go.
    closing_ = true;
    preparationStop_ = true;
    if (watch_)
        watch_->transfers().stopAll();
    // The runs' transfers wait for their threads as they go.
    delete watch_;
}

bool StationController::reportToLine(const StationLine &line, QString *problem)
{
    // Kept even when the metrics address fails below; in that case no record sender is created
    // either.
    stationName_ = line.stationName;
    if (line.metrics) {
        metrics_ = std::make_unique<LineMetrics>(QCoreApplication::applicationVersion());
        // An endpoint that cannot listen is dropped again, so the `metrics_` checks elsewhere
        // treat it as absent.
        if (!metrics_->listen(*line.metrics, problem)) {
            metrics_.reset();
            return false;
        }
    }
    if (!line.recordsUrl.isEmpty()) {
        sender_ = std::make_unique<RecordSender>(
            line.recordsUrl, line.pendingFolder.isEmpty() ? defaultPendingFolder() : line.pendingFolder);
        // Records may be sent without metrics being served, hence the check inside the handler.
        connect(sender_.get(), &RecordSender::statusChanged, this, [this](int pending, const QString &problem) {
            if (metrics_)
                metrics_->setRecordsPending(pending);
            emit recordsChanged(pending, problem);
        });
    }
    // Gives the figures their first values before any slot has changed.
    showFigures();
    return true;
}

void StationController::showFigures()
{
    if (!metrics_)
        return;
    int waiting = 0;
    for (const SlotState &slot : std::as_const(slots_)) {
        // An unplugged slot can keep its old phase on screen, so the phase alone does not make it
        // a waiting adapter.
        if (slot.plugged && isPending(slot.phase))
            ++waiting;
    }
    metrics_->setRunning(runningTransfers());
    metrics_->setWaiting(waiting);
    metrics_->setRecordsPending(recordsPending());
}

void StationController::refreshCatalogue(int type)
{
    catalogue_.request(type);
}

bool StationController::start(const StationSettings &settings)
{
    if (state_ != State::Idle || closing_)
        return false;
    settings_ = settings;
    stopRequested_ = false;
    preparationStop_ = false;
    setState(State::Preparing);
    emit stepChanged(Step::List);
    const QString server = serverUrl_;
    const QString target = imagePath_;
    const auto step = [this](Step next) {
        QMetaObject::invokeMethod(this, [this, next] { emit stepChanged(next); }, Qt::QueuedConnection);
    };
    preparation_.run(
        [server, target, settings, step, limits = stoppedBy(preparationStop_), key = seams_.publicKey]() -> Failure {
            // The list is asked for once a try: the download below does not ask again in an
            // unkeyed station, and a keyed one reads its names from the signed manifest.
            QStringList names;
            if (key.isEmpty()) {
                const FirmwareList list = fetchFirmwareNames(server, settings.type, limits);
                if (list.failure.failed())
                    return serverFailure(station_text::kStatusCatalogueFailed, list.failure);
                names = list.names;
            } else {
                const TrustedManifest trusted = fetchTrustedManifest(server, settings.type, limits, key);
                if (trusted.failure.failed())
                    return serverFailure(station_text::kStatusCatalogueFailed, trusted.failure);
                names = trusted.manifest.names();
            }
            if (!names.contains(settings.firmware)) {
                const QString text = station_text::kStatusNotListed.arg(settings.firmware);
                return {text, text};
            }
            step(key.isEmpty() ? Step::Download : Step::DownloadSigned);
            const DownloadResult download =
                downloadImage({server, settings.type, QString(), settings.firmware, target, limits, key,
                               key.isEmpty() ? ListRequest::Sent : ListRequest::Send});
            if (download.failure.failed())
                return serverFailure(station_text::kStatusDownloadFailed, download.failure);
            return {};
        },
        [this](const Failure &failure) {
            if (!failure.detail.isEmpty() && !stopRequested_)
                logDetail(failure.detail);
            prepared(failure.shown);
        });
    return true;
}

// Back on the owner's thread. The stop mark is looked at before the failure: a download that
// finished just before the stop must not begin to watch, and one cut short must not be shown as
// failed.
void StationController::prepared(const QString &failure)
{
    if (stopRequested_) {
        setState(State::Idle);
        return;
    }
    if (!failure.isEmpty()) {
        setState(State::Idle);
        emit startFailed(failure);
        return;
    }
    watch();
}

void StationController::watch()
{
    watch_ = new AdapterRuns(imagePath_, settings_.verify,
                             {kJournalFileName, kProgramName, adapterTypeText(settings_.type), settings_.firmware}, this);
    watch_->transfers().useLine(seams_.makeLine, *seams_.clock);
    watch_->transfers().setTrustedKey(seams_.publicKey);
    // What the unit says it carries goes into its record beside what was sent.
    watch_->transfers().setReadName(true);
    connect(watch_, &AdapterRuns::adapterStarted, this, &StationController::onAdapterStarted);
    connect(watch_, &AdapterRuns::adapterFinished, this, &StationController::onAdapterFinished);
    connect(watch_, &AdapterRuns::stopped, this, &StationController::watchStopped);
    connect(&watch_->transfers(), &PortTransfers::started, this, &StationController::onTransferStarted);
    connect(&watch_->transfers(), &PortTransfers::progressed, this, &StationController::onProgressed);
    setState(State::Watching);
    // Adapters that waited for the image, and stopped ones still plugged in, run now; a passed
    // or failed unit keeps its result until it is replugged or "Повторить" is pressed.
    for (int index = 0; index < slots_.size(); ++index) {
        SlotState &slot = slots_[index];
        if (!slot.plugged)
            continue;
        if (slot.phase == SlotPhase::Stopped)
            slot.runSince = clock().now();
        if (slot.phase == SlotPhase::Stopped || slot.phase == SlotPhase::WaitingForImage) {
            release(index);
            emit slotChanged(index);
        }
    }
    emit countersChanged();
}

// While preparing, the flag ends the request and prepared() brings the state back to Idle. While
// watching, watchStopped() does that once the watch mode reports that it has stopped.
void StationController::stop()
{
    stopRequested_ = true;
    preparationStop_ = true;
    if (state_ == State::Preparing)
        setState(State::Stopping);
    if (state_ != State::Watching)
        return;
    // Set before the watch mode is told to stop, because onAdapterFinished() reads this state to
    // mark the interrupted runs as stopped and not as failed.
    setState(State::Stopping);
    watch_->stop();
}

bool StationController::retry(int index)
{
    if (state_ != State::Watching || index < 0 || index >= slots_.size())
        return false;
    SlotState &slot = slots_[index];
    // A passed unit is not run again from here; its adapter has to be replugged first.
    if ((slot.phase != SlotPhase::Failed && slot.phase != SlotPhase::Stopped) || !slot.plugged)
        return false;
    // The same unit again: it keeps its label and its key.
    slot.runSince = clock().now();
    release(index);
    emit slotChanged(index);
    emit countersChanged();
    return true;
}

// The slots and the plug-in counts stay as they are, so a "port#number" key from the old shift is
// not given to another adapter in the new one.
void StationController::newShift()
{
    units_.clear();
    report_ = RunReport(QDateTime::currentDateTime());
    emit countersChanged();
}

void StationController::shutDown()
{
    closing_ = true;
    presence_.stop();
    stop();
}

// The limits hold the flag's address, not its value, so a later change is seen by a request
// already under way. The flag must outlive every request that uses it.
RequestLimits StationController::stoppedBy(const std::atomic_bool &flag) const
{
    RequestLimits limits;
    limits.stop = &flag;
    return limits;
}

void StationController::watchStopped()
{
    // Emitted from within the runs' own handlers.
    watch_->deleteLater();
    watch_ = nullptr;
    // Handed over but not started before the stop: they wait for the next Start.
    for (int index = 0; index < slots_.size(); ++index) {
        if (isRunning(slots_[index].phase)) {
            slots_[index].phase = SlotPhase::WaitingForImage;
            emit slotChanged(index);
        }
    }
    setState(State::Idle);
}

// Counted afresh from the units at each call, so there are no running totals to keep in step. A
// unit that failed and then passed is a single entry with two attempts: it adds to `passed` but
// not to `passedFirst`.
StationCounters StationController::counters() const
{
    StationCounters counters;
    for (const Unit &unit : units_) {
        switch (unit.outcome) {
        case SlotPhase::Passed:
            ++counters.passed;
            if (unit.attempts == 1)
                ++counters.passedFirst;
            break;
        case SlotPhase::Failed:
            ++counters.failed;
            break;
        case SlotPhase::Stopped:
            ++counters.stopped;
            break;
        default:
            ++counters.inProgress;
            break;
        }
    }
    // An adapter waiting for its first attempt is no unit of the table yet; a retried one is.
    for (const SlotState &slot : slots_) {
        // Once a run starts, the attempt is at least 1 and the unit is in the table, where the
        // loop above counts it. Without the test for 0 it would be counted twice.
        if (slot.plugged && slot.attempt == 0 && (isPending(slot.phase) || slot.phase == SlotPhase::Waiting))
            ++counters.inProgress;
    }
    return counters;
}

int StationController::runningTransfers() const
{
    return watch_ ? watch_->transfers().running() : 0;
}

void StationController::setState(State state)
{
    // Setting the same state again emits nothing, so listeners hear of real changes only.
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

// Gives -1 for a port that never had a slot; the handlers of the watch mode's signals rely on that
// to ignore such ports.
int StationController::slotIndex(const QString &port) const
{
    for (int index = 0; index < slots_.size(); ++index) {
        if (slots_[index].port == port)
            return index;
    }
    return -1;
}

void StationController::portLeft(const QString &port)
{
    if (leftAlone_.removeAll(port) > 0) {
        emit leftAloneChanged();
        return;
    }
    const int index = slotIndex(port);
    if (index >= 0 && slots_[index].plugged)
        left(index);
}

void StationController::left(int index)
{
    SlotState &slot = slots_[index];
    slot.plugged = false;
    // A run under way is judged by what its line does, and by the port's return at its end.
    if (presence_.leftDuringRun(slot.port)) {
        slot.leftDuringRun = true;
        emit slotChanged(index);
        return;
    }
    // A label taken by an adapter that never ran goes back to the front of the queue.
    if (askLabels_ && slot.attempt == 0 && !slot.label.isEmpty()) {
        labelQueue_.prepend(slot.label);
        emit labelsChanged();
    }
    // A failure stays on screen until its port is used again; a passed or waiting one may go.
    if (slot.phase != SlotPhase::Failed && slot.phase != SlotPhase::Stopped)
        slot.phase = SlotPhase::Free;
    emit slotChanged(index);
    emit countersChanged();
}

void StationController::returned(const QString &port)
{
    const int index = slotIndex(port);
    if (index >= 0)
        slots_[index].plugged = true;
}

void StationController::arrived(const QString &port)
{
    int index = slotIndex(port);
    const bool added = index < 0;
    if (added) {
        slots_ << SlotState();
        index = int(slots_.size()) - 1;
    }
    SlotState &slot = slots_[index];
    slot = SlotState();
    slot.port = port;
    // A port that comes back may hold another adapter.
    slot.details = seams_.describePort(port);
    slot.unitKey = kPortUnit.arg(port).arg(++plugIns_[port]);
    slot.totalBytes = QFileInfo(imagePath_).size();
    slot.phaseSince = slot.runSince = clock().now();
    if (askLabels_ && !labelQueue_.isEmpty()) {
        slot.label = labelQueue_.takeFirst();
        emit labelsChanged();
    }
    emit added ? slotAdded(index) : slotChanged(index);
    serveWhenReady(index);
    emit slotChanged(index);
    emit countersChanged();
}

// The label comes before the image: an adapter without its label waits for that even while the
// station is watching. takeLabel() calls this again once the label is there.
void StationController::serveWhenReady(int index)
{
    SlotState &slot = slots_[index];
    if (askLabels_ && slot.label.isEmpty())
        slot.phase = SlotPhase::WaitingForLabel;
    else if (state_ != State::Watching)
        slot.phase = SlotPhase::WaitingForImage;
    else
        release(index);
}

void StationController::release(int index)
{
    SlotState &slot = slots_[index];
    slot.phase = SlotPhase::Waiting;
    slot.reason = FinishReason::Ok;
    slot.bytesDone = 0;
    slot.phaseSince = clock().now();
    slot.leftDuringRun = false;
    watch_->serve(slot.port);
}

bool StationController::labelInUse(const QString &label) const
{
    if (labelQueue_.contains(label))
        return true;
    for (const SlotState &slot : slots_) {
        if (slot.label == label && slot.plugged && (isPending(slot.phase) || isRunning(slot.phase)))
            return true;
    }
    // A labelled unit is stored under its label, so this finds its last outcome. Only a pass
    // blocks the label; a failed or stopped unit may take it again.
    const auto unit = units_.constFind(label);
    return unit != units_.cend() && unit->outcome == SlotPhase::Passed;
}

StationController::LabelOutcome StationController::takeLabel(const QString &label)
{
    if (label.isEmpty())
        return LabelOutcome::Empty;
    if (!fitsRecordText(label))
        return LabelOutcome::TooLong;
    if (labelInUse(label))
        return LabelOutcome::Duplicate;
    int waiting = -1;
    for (int index = 0; index < slots_.size(); ++index) {
        const SlotState &slot = slots_[index];
        if (slot.phase == SlotPhase::WaitingForLabel && (waiting < 0 || slot.runSince < slots_[waiting].runSince))
            waiting = index;
    }
    if (waiting < 0) {
        labelQueue_ << label;
        emit labelsChanged();
        return LabelOutcome::Queued;
    }
    slots_[waiting].label = label;
    serveWhenReady(waiting);
    emit slotChanged(waiting);
    return LabelOutcome::Given;
}

void StationController::removeQueuedLabel(int position)
{
    // An out-of-range position is ignored, as it can be when the queue got shorter after the
    // caller read it.
    if (position < 0 || position >= labelQueue_.size())
        return;
    labelQueue_.removeAt(position);
    emit labelsChanged();
}

void StationController::onAdapterStarted(const QString &port)
{
    presence_.runStarted(port);
    const int index = slotIndex(port);
    if (index < 0)
        return;
    SlotState &slot = slots_[index];
    if (!slot.label.isEmpty())
        slot.unitKey = slot.label;
    else if (!slot.details.serialNumber.isEmpty())
        slot.unitKey = slot.details.serialNumber;
    Unit &unit = units_[slot.unitKey];
    ++unit.attempts;
    unit.outcome = SlotPhase::Waiting;
    slot.attempt = unit.attempts;
    watch_->transfers().setLabel(port, slot.label);
    slot.phase = SlotPhase::Waiting;
    slot.phaseSince = slot.transferSince = clock().now();
    emit slotChanged(index);
    emit countersChanged();
}

void StationController::onTransferStarted(const QString &port, Operation operation, qint64 totalBytes)
{
    const int index = slotIndex(port);
    // A signal for a slot whose run is already settled is dropped, so it cannot overwrite the
    // result.
    if (index < 0 || !isRunning(slots_[index].phase))
        return;
    SlotState &slot = slots_[index];
    // A write stays in Waiting until its first progress arrives, where onProgressed() turns it
    // into Writing. A verification is shown at once.
    slot.phase = operation == Operation::Verify ? SlotPhase::Verifying : SlotPhase::Waiting;
    slot.totalBytes = totalBytes;
    slot.bytesDone = 0;
    slot.phaseSince = clock().now();
    emit slotChanged(index);
    // The number of running transfers can change here while the shift's counters do not, so the
    // figures are refreshed directly.
    showFigures();
}

void StationController::onProgressed(const QString &port, qint64 bytesDone)
{
    const int index = slotIndex(port);
    if (index < 0 || !isRunning(slots_[index].phase))
        return;
    SlotState &slot = slots_[index];
    if (slot.phase == SlotPhase::Waiting) {
        slot.phase = SlotPhase::Writing;
        slot.phaseSince = clock().now();
    }
    slot.bytesDone = bytesDone;
    emit slotChanged(index);
}

void StationController::onAdapterFinished(const QString &port, Operation operation, const TransferReport &report)
{
    // With verification on, the runs report success only for a verified adapter.
    const bool ok = report.finishCode == 0;
    const PresenceWatcher::RunEnd end = presence_.runEnded(port, ok);
    const int index = slotIndex(port);
    if (index < 0)
        return;
    SlotState &slot = slots_[index];
    slot.reason = report.reason;
    // What the station saw itself outweighs what the line made of it.
    if (!ok && state_ == State::Stopping)
        slot.reason = FinishReason::Stopped;
    else if (!ok && end.leftDuringRun)
        slot.reason = FinishReason::PortLost;
    slot.phase = ok ? SlotPhase::Passed : slot.reason == FinishReason::Stopped ? SlotPhase::Stopped : SlotPhase::Failed;
    slot.name = ok ? report.name : QString();
    units_[slot.unitKey].outcome = slot.phase;
    recordAttempt(slot, ok, operation == Operation::Verify, report);

    emit slotChanged(index);
    emit slotFinished(index, ok);
    if (!slot.plugged && slot.phase == SlotPhase::Passed)
        left(index);
    else if (end.pluggedBack)
        arrived(port);
    emit countersChanged();
}

// Every attempt of a unit ends here, with one row in the shift's report.
void StationController::recordAttempt(const SlotState &slot, bool ok, bool verified, const TransferReport &report)
{
    const Clock::Instant now = clock().now();
    UnitRecord record;
    // Milliseconds, as the line's records keep it.
    record.time = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    record.port = slot.port;
    record.serialNumber = slot.details.serialNumber;
    record.firmware = settings_.firmware;
    record.sha256 = report.sha256;
    record.result = ok ? kResultPassed : finishReasonText(slot.reason);
    // For an adapter plugged in at 0 s, started at 40 s and finished at 100 s, this is 100,
    // `waitSeconds` is 40 and `transferSeconds` is 60.
    record.seconds = roundedSeconds(now - slot.runSince);
    record.accepted = report.accepted;
    record.refused = report.refused;
    record.type = adapterTypeText(settings_.type);
    // A verification that was stopped judged nothing.
    record.verified = !settings_.verify || !verified || slot.phase == SlotPhase::Stopped ? kVerifiedNo
                      : ok                                                                ? kVerifiedYes
                                                                                          : kVerifiedFailed;
    record.manufacturer = slot.details.manufacturer;
    record.product = slot.details.product;
    record.location = slot.details.location;
    record.label = slot.label;
    record.attempt = slot.attempt;
    record.unit = slot.unitKey;
    record.waitSeconds = roundedSeconds(slot.transferSince - slot.runSince);
    record.transferSeconds = roundedSeconds(now - slot.transferSince);
    record.name = slot.name;
    // A report file that cannot be written is told to the operator but does not hold back the
    // metrics or the record for the line.
    const QString error = report_.append(record);
    if (!error.isEmpty()) {
        logDetail(error);
        emit reportFailed(error);
    }
    if (metrics_)
        metrics_->unitFinished(record.type, record.firmware, record.result, record.time);
    if (sender_)
        sendRecord(record, slot.reason);
}

void StationController::sendRecord(const UnitRecord &record, FinishReason reason)
{
    UnitRecordRow row = newUnitRecordRow();
    row.finishedAt = record.time.toUTC();
    row.station = stationName_;
    row.program = kProgramName;
    row.version = QCoreApplication::applicationVersion();
    row.seconds = record.seconds;
    row.port = record.port;
    row.serialNumber = record.serialNumber;
    row.manufacturer = record.manufacturer;
    row.product = record.product;
    row.location = record.location;
    row.label = record.label;
    row.type = record.type;
    row.firmware = record.firmware;
    row.sha256 = record.sha256;
    row.result = record.result;
    // The row carries both the short result and a reason in words; a pass has no failure reason,
    // so it gets the passed text.
    row.reason = record.result == kResultPassed ? station_text::kPassed : reasonText(reason);
    row.verified = record.verified;
    row.name = record.name;
    row.accepted = record.accepted;
    row.refused = record.refused;
    row.attempt = record.attempt;
    row.unit = record.unit;
    // Runs later and away from this thread, so the row is captured by value. The problem goes back
    // as a queued call, because reportFailed() belongs to the owner's thread.
    recordWriter_.add([this, row] {
        QString problem;
        if (sender_->add(row, &problem))
            return;
        logDetail(QStringLiteral("cannot keep the record of %1: %2").arg(row.port, problem));
        QMetaObject::invokeMethod(this, [this, problem] { emit reportFailed(problem); }, Qt::QueuedConnection);
    });
}
