#include "station/station_controller.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "ports/port_identity.h"
#include "ports/watch_mode.h"
#include "station/station_texts.h"

#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace {

const QString kProgramName = QStringLiteral("quelvar-station");
const QString kPassedResult = QStringLiteral("passed");
const QString kVerifiedYes = QStringLiteral("yes");
const QString kVerifiedNo = QStringLiteral("no");
const QString kVerifiedFailed = QStringLiteral("failed");

double roundedSeconds(std::chrono::steady_clock::duration duration)
{
    return std::round(std::chrono::duration<double>(duration).count() * 1000) / 1000;
}

// Also on standard error, for whoever looks after the line.
QString logged(const QString &failure)
{
    std::fprintf(stderr, "quelvar-station: %s\n", failure.toUtf8().constData());
    return failure;
}

}  // namespace

int StationCounters::yieldPercent() const
{
    const int judged = passed + failed;
    return judged == 0 ? -1 : int(std::lround(100.0 * passed / judged));
}

StationController::StationController(Seams seams, QString serverUrl, QString imagePath, QObject *parent)
    : QObject(parent),
      seams_(std::move(seams)),
      serverUrl_(std::move(serverUrl)),
      imagePath_(std::move(imagePath)),
      leftAlone_(distinctPorts(seams_.listPorts())),
      catalogue_(serverUrl_, seams_.publicKey, &closing_)
{
    connect(&catalogue_, &CatalogueRefresh::loaded, this, [this](int type, const Catalogue &result, bool) {
        const QString error = result.list.error.isEmpty() ? result.current.error : result.list.error;
        if (!error.isEmpty()) {
            const QString &text = result.refused ? station_text::kStatusRefused : station_text::kStatusCatalogueFailed;
            return emit catalogueFailed(type, logged(text.arg(error)));
        }
        emit catalogueLoaded(type, result.list.names, result.current.name.value_or(QString()));
    });
}

StationController::~StationController()
{
    // The server requests end at once; their threads are waited for as the members go.
    closing_ = true;
    preparationStop_ = true;
    if (watch_)
        watch_->transfers().stopAll();
    // The watch mode's transfers wait for their threads as it goes.
    delete watch_;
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
    counters_ = {};
    report_ = RunReport(QDateTime::currentDateTime());
    emit countersChanged();
    setState(State::Preparing);
    const QString server = serverUrl_;
    const QString target = imagePath_;
    preparation_.run(
        [server, target, settings, limits = stoppedBy(preparationStop_), key = seams_.publicKey]() -> QString {
            // A keyed station checks the name against the signed manifest's list.
            Catalogue catalogue;
            if (key.isEmpty())
                catalogue.list = fetchFirmwareNames(server, settings.type, limits);
            else
                catalogue = fetchCatalogue(server, settings.type, adapterTypeText(settings.type), limits, key);
            if (catalogue.refused)
                return station_text::kStatusRefused.arg(catalogue.list.error);
            if (!catalogue.list.error.isEmpty())
                return station_text::kStatusCatalogueFailed.arg(catalogue.list.error);
            if (!catalogue.list.names.contains(settings.firmware))
                return station_text::kStatusNotListed.arg(settings.firmware);
            const DownloadResult download =
                downloadImage({server, settings.type, QString(), settings.firmware, target, limits, key});
            if (download.refused)
                return station_text::kStatusRefused.arg(download.error);
            if (!download.error.isEmpty())
                return station_text::kStatusDownloadFailed.arg(download.error);
            return {};
        },
        [this](const QString &failure) { prepared(failure); });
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
        emit startFailed(logged(failure));
        return;
    }
    watch();
}

void StationController::watch()
{
    // Every port that came since the station opened is served, except an adapter that already
    // has its result: passed, or failed for a reason of its own ("Повторить" runs it again).
    QStringList leaveAlone = leftAlone_;
    for (const SlotState &slot : std::as_const(slots_)) {
        if (slot.phase == SlotPhase::Passed || (slot.phase == SlotPhase::Failed && slot.reason != FinishReason::Stopped))
            leaveAlone << slot.port;
    }
    watch_ = new WatchMode(seams_.listPorts, imagePath_, settings_.verify,
                           {kJournalFileName, kProgramName, adapterTypeText(settings_.type), settings_.firmware}, this);
    watch_->transfers().useLine(seams_.makeLine, *seams_.clock);
    watch_->transfers().setTrustedKey(seams_.publicKey);
    connect(watch_, &WatchMode::adapterStarted, this, &StationController::onAdapterStarted);
    connect(watch_, &WatchMode::adapterFinished, this, &StationController::onAdapterFinished);
    connect(watch_, &WatchMode::portGone, this, &StationController::onPortGone);
    connect(watch_, &WatchMode::stopped, this, &StationController::watchStopped);
    connect(&watch_->transfers(), &PortTransfers::started, this, &StationController::onTransferStarted);
    connect(&watch_->transfers(), &PortTransfers::progressed, this, &StationController::onProgressed);
    setState(State::Watching);
    watch_->start(leaveAlone);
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
    if (state_ != State::Watching || index < 0 || index >= slots_.size() || slots_[index].phase != SlotPhase::Failed)
        return false;
    // The same unit again: it keeps its label.
    retrying_ = slots_[index].port;
    const bool started = watch_->serveAgain(retrying_);
    retrying_.clear();
    return started;
}

void StationController::shutDown()
{
    closing_ = true;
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
    // Emitted from within the watch mode's own handlers.
    watch_->deleteLater();
    watch_ = nullptr;
    setState(State::Idle);
}

void StationController::resetCounters()
{
    counters_ = {};
    emit countersChanged();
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

void StationController::onAdapterStarted(const QString &port)
{
    int index = slotIndex(port);
    const bool added = index < 0;
    if (added) {
        SlotState slot;
        slot.port = port;
        slots_ << slot;
        index = int(slots_.size()) - 1;
    }
    SlotState &slot = slots_[index];
    // A port that comes back may hold another adapter.
    slot.details = seams_.describePort(port);
    if (port != retrying_ || !nextLabel_.isEmpty()) {
        slot.label = nextLabel_;
        nextLabel_.clear();
    }
    watch_->transfers().setLabel(port, slot.label);
    slot.phase = SlotPhase::Waiting;
    slot.reason = FinishReason::Ok;
    slot.bytesDone = 0;
    slot.totalBytes = QFileInfo(imagePath_).size();
    slot.phaseSince = slot.runSince = clock().now();
    slot.leftDuringRun = false;
    emit added ? slotAdded(index) : slotChanged(index);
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
    const int index = slotIndex(port);
    if (index < 0)
        return;
    SlotState &slot = slots_[index];
    // With verification on, the watch mode reports success only for a verified adapter.
    const bool ok = report.finishCode == 0;
    slot.phase = ok ? SlotPhase::Passed : SlotPhase::Failed;
    slot.reason = report.reason;
    // What the station saw itself outweighs what the line made of it.
    if (!ok && state_ == State::Stopping)
        slot.reason = FinishReason::Stopped;
    else if (!ok && slot.leftDuringRun)
        slot.reason = FinishReason::PortLost;
    ++(ok ? counters_.passed : slot.reason == FinishReason::Stopped ? counters_.stopped : counters_.failed);

    UnitRecord record;
    record.time = QDateTime::currentDateTime();
    record.port = port;
    record.serialNumber = slot.details.serialNumber;
    record.firmware = settings_.firmware;
    record.sha256 = report.sha256;
    record.result = ok ? kPassedResult : finishReasonText(slot.reason);
    record.seconds = roundedSeconds(clock().now() - slot.runSince);
    record.accepted = report.accepted;
    record.refused = report.refused;
    record.type = adapterTypeText(settings_.type);
    record.verified = !settings_.verify || operation == Operation::Upload ? kVerifiedNo
                      : ok                                              ? kVerifiedYes
                                                                        : kVerifiedFailed;
    record.manufacturer = slot.details.manufacturer;
    record.product = slot.details.product;
    record.location = slot.details.location;
    record.label = slot.label;
    const QString error = report_.append(record);
    if (!error.isEmpty())
        emit reportFailed(logged(error));

    emit slotChanged(index);
    emit slotFinished(index, ok);
    emit countersChanged();
}

void StationController::onPortGone(const QString &port)
{
    const int index = slotIndex(port);
    if (index < 0)
        return;
    SlotState &slot = slots_[index];
    if (isRunning(slot.phase)) {
        slot.leftDuringRun = true;
        return;
    }
    // A failure stays on screen until its port is used again; only a passed unit may go.
    if (slot.phase != SlotPhase::Passed)
        return;
    slot.phase = SlotPhase::Free;
    emit slotChanged(index);
}
