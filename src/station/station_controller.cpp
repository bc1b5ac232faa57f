#include "station/station_controller.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "line/line_record.h"
#include "ports/adapter_runs.h"
#include "records/record_limits.h"
#include "station/server_failure_text.h"
#include "station/slot_text.h"
#include "station/station_texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

const QString kProgramName = QStringLiteral("quelvar-station");

double secondsOf(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The whole detail goes to standard error, for whoever looks after the line.
void logDetail(const QString &detail)
{
    std::fprintf(stderr, "quelvar-station: %s\n", detail.toUtf8().constData());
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

// What a start's preparation ends with: its failure, or the serial of the manifest that listed
// the image in a keyed station.
struct Prepared {
    Failure failure;
    std::optional<quint64> catalogueSerial;
};

AttemptOutcome outcomeOf(SlotPhase phase)
{
    switch (phase) {
    case SlotPhase::Passed:
        return AttemptOutcome::Passed;
    case SlotPhase::Failed:
        return AttemptOutcome::Failed;
    case SlotPhase::Stopped:
        return AttemptOutcome::Stopped;
    default:
        return AttemptOutcome::Running;
    }
}

}  // namespace

StationController::StationController(Seams seams, QString serverUrl, QString imagePath, bool askLabels,
                                     QObject *parent)
    : QObject(parent),
      seams_(std::move(seams)),
      serverUrl_(std::move(serverUrl)),
      imagePath_(std::move(imagePath)),
      askLabels_(askLabels),
      presence_(seams_.listPorts),
      catalogue_(serverUrl_, seams_.publicKey, &closing_),
      units_(startShift(QString()), defaultAttemptLedgerPath()),
      report_(units_.shift())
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

bool StationController::reportToLine(const LineOptions &line, QString *problem)
{
    // Before the first unit: the shift that starts now is the station's, with the operator and the
    // work order it was given.
    const Shift given = units_.shift();
    units_.startNext(startShift(line.stationName));
    units_.setStaff(given.operatorName, given.workOrder);
    report_ = RunReport(units_.shift());
    outlets_ = std::make_unique<LineOutlets>(line);
    if (!outlets_->start(problem)) {
        outlets_.reset();
        return false;
    }
    connect(outlets_.get(), &LineOutlets::statusChanged, this, &StationController::recordsChanged);
    // A locked station is already preparing its start.
    expectUnits();
    connect(outlets_.get(), &LineOutlets::keepFailed, this, [this](const QString &port, const QString &problem) {
        logDetail(QStringLiteral("cannot keep the record of %1: %2").arg(port, problem));
        emit reportFailed(problem);
    });
    showFigures();
    return true;
}

// Before the first unit can finish, so that Prometheus has seen each of its series at 0.
void StationController::expectUnits()
{
    if (outlets_ && state_ != State::Idle)
        outlets_->expectUnits(adapterTypeText(settings_.type), settings_.firmware);
}

void StationController::showFigures()
{
    if (!outlets_)
        return;
    int waiting = 0;
    for (const SlotState &slot : std::as_const(slots_)) {
        if (slot.plugged && isPending(slot.phase))
            ++waiting;
    }
    outlets_->showTransfers(runningTransfers(), waiting);
    outlets_->showShift(counters());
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
    expectUnits();
    emit stepChanged(Step::List);
    const QString server = serverUrl_;
    const QString target = imagePath_;
    const auto step = [this](Step next) {
        QMetaObject::invokeMethod(this, [this, next] { emit stepChanged(next); }, Qt::QueuedConnection);
    };
    preparation_.run(
        [server, target, settings, step, limits = stoppedBy(preparationStop_), key = seams_.publicKey]() -> Prepared {
            // The list is asked for once a try: the download below does not ask again in an
            // unkeyed station, and a keyed one reads its names from the signed manifest.
            QStringList names;
            std::optional<quint64> serial;
            if (key.isEmpty()) {
                const FirmwareList list = fetchFirmwareNames(server, settings.type, limits);
                if (list.failure.failed())
                    return {serverFailure(station_text::kStatusCatalogueFailed, list.failure), {}};
                names = list.names;
            } else {
                const TrustedManifest trusted = fetchTrustedManifest(server, settings.type, limits, key);
                if (trusted.failure.failed())
                    return {serverFailure(station_text::kStatusCatalogueFailed, trusted.failure), {}};
                names = trusted.manifest.names();
                serial = trusted.manifest.serial;
            }
            if (!names.contains(settings.firmware)) {
                const QString text = station_text::kStatusNotListed.arg(settings.firmware);
                return {{text, text}, {}};
            }
            step(key.isEmpty() ? Step::Download : Step::DownloadSigned);
            const DownloadResult download =
                downloadImage({server, settings.type, QString(), settings.firmware, target, limits, key,
                               key.isEmpty() ? ListRequest::Sent : ListRequest::Send});
            if (download.failure.failed())
                return {serverFailure(station_text::kStatusDownloadFailed, download.failure), {}};
            return {{}, serial};
        },
        [this](const Prepared &result) {
            if (!result.failure.detail.isEmpty() && !stopRequested_)
                logDetail(result.failure.detail);
            catalogueSerial_ = result.catalogueSerial;
            prepared(result.failure.shown);
        });
    return true;
}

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

void StationController::stop()
{
    stopRequested_ = true;
    preparationStop_ = true;
    if (state_ == State::Preparing)
        setState(State::Stopping);
    if (state_ != State::Watching)
        return;
    setState(State::Stopping);
    watch_->stop();
}

bool StationController::retry(int index)
{
    if (state_ != State::Watching || index < 0 || index >= slots_.size())
        return false;
    SlotState &slot = slots_[index];
    if ((slot.phase != SlotPhase::Failed && slot.phase != SlotPhase::Stopped) || !slot.plugged)
        return false;
    // The same unit again: it keeps its label and its key.
    slot.runSince = clock().now();
    release(index);
    emit slotChanged(index);
    emit countersChanged();
    return true;
}

void StationController::newShift()
{
    units_.startNext(startShift(units_.shift().station));
    report_ = RunReport(units_.shift());
    emit countersChanged();
}

void StationController::setShiftStaff(const QString &operatorName, const QString &workOrder)
{
    units_.setStaff(operatorName, workOrder);
    const QString error = report_.rename(units_.shift());
    if (!error.isEmpty()) {
        logDetail(error);
        emit reportFailed(error);
    }
}

void StationController::shutDown()
{
    closing_ = true;
    presence_.stop();
    stop();
}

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

UnitCounters StationController::counters() const
{
    // An adapter waiting for its first attempt is no unit of the shift yet; a retried one is.
    int untried = 0;
    for (const SlotState &slot : slots_) {
        if (slot.plugged && slot.attempt == 0 && (isPending(slot.phase) || slot.phase == SlotPhase::Waiting))
            ++untried;
    }
    return units_.counters(untried);
}

int StationController::runningTransfers() const
{
    return watch_ ? watch_->transfers().running() : 0;
}

void StationController::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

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
    return units_.passed(label);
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
        labelQueue_.add(label);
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
    if (labelQueue_.remove(position))
        emit labelsChanged();
}

void StationController::onAdapterStarted(const QString &port)
{
    presence_.runStarted(port);
    const int index = slotIndex(port);
    if (index < 0)
        return;
    SlotState &slot = slots_[index];
    // A retry is the same unit: it keeps its key.
    if (slot.unitKey.isEmpty())
        slot.unitKey = units_.unitKey(slot.label, slot.details.serialNumber, port);
    slot.attempt = units_.attemptStarted(slot.unitKey);
    watch_->transfers().setLabel(port, slot.label);
    slot.phase = SlotPhase::Waiting;
    slot.phaseSince = slot.transferSince = clock().now();
    emit slotChanged(index);
    emit countersChanged();
}

void StationController::onTransferStarted(const QString &port, Operation operation, qint64 totalBytes)
{
    const int index = slotIndex(port);
    if (index < 0 || !isRunning(slots_[index].phase))
        return;
    SlotState &slot = slots_[index];
    slot.phase = operation == Operation::Verify ? SlotPhase::Verifying : SlotPhase::Waiting;
    slot.totalBytes = totalBytes;
    slot.bytesDone = 0;
    slot.phaseSince = clock().now();
    emit slotChanged(index);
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
    units_.attemptEnded(slot.unitKey, outcomeOf(slot.phase));
    recordAttempt(slot, operation, report);

    emit slotChanged(index);
    emit slotFinished(index, ok);
    if (!slot.plugged && slot.phase == SlotPhase::Passed)
        left(index);
    else if (end.pluggedBack)
        arrived(port);
    emit countersChanged();
}

// Every attempt of a unit ends here, with one record for the shift's report and the line.
void StationController::recordAttempt(const SlotState &slot, Operation operation, TransferReport report)
{
    const Clock::Instant now = clock().now();
    // The reason the station settled on, which may be its own rather than the line's.
    report.reason = slot.reason;
    FinishedAttempt attempt;
    attempt.details = slot.details;
    attempt.label = slot.label;
    attempt.unit = slot.unitKey;
    attempt.attempt = slot.attempt;
    attempt.operation = operation;
    attempt.report = report;
    attempt.report.name = slot.name;
    // A verification that was stopped judged nothing.
    const bool verified = settings_.verify && operation == Operation::Verify && slot.phase != SlotPhase::Stopped;
    attempt.verified = !verified ? kVerifiedNo : slot.phase == SlotPhase::Passed ? kVerifiedYes : kVerifiedFailed;
    attempt.accepted = report.accepted;
    attempt.refused = report.refused;
    attempt.finishedAt = QDateTime::currentDateTimeUtc();
    attempt.waitSeconds = secondsOf(slot.transferSince - slot.runSince);
    attempt.transferSeconds = secondsOf(now - slot.transferSince);
    const UnitRecordRow record = lineRecord(
        attempt, units_.shift(),
        {kProgramName, QCoreApplication::applicationVersion(), adapterTypeText(settings_.type), settings_.firmware,
         catalogueSerial_});
    const QString error = report_.append(record);
    if (!error.isEmpty()) {
        logDetail(error);
        emit reportFailed(error);
    }
    if (outlets_)
        outlets_->add(record);
}
