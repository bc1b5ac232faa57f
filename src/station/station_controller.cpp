#include "station/station_controller.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "ports/watch_mode.h"
#include "station/station_texts.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <cmath>

namespace {

const QString kProgramName = QStringLiteral("quelvar-station");
const QString kPassedResult = QStringLiteral("passed");

double roundedSeconds(std::chrono::steady_clock::duration duration)
{
    return std::round(std::chrono::duration<double>(duration).count() * 1000) / 1000;
}

}  // namespace

StationController::StationController(Seams seams, QString serverUrl, QString publicKey, QString imagePath,
                                     QObject *parent)
    : QObject(parent),
      seams_(std::move(seams)),
      serverUrl_(std::move(serverUrl)),
      publicKey_(std::move(publicKey)),
      imagePath_(std::move(imagePath)),
      catalogue_(serverUrl_, &closing_)
{
    connect(&catalogue_, &CatalogueRefresh::loaded, this, [this](int type, const Catalogue &result, bool) {
        if (!result.list.error.isEmpty() || !result.current.error.isEmpty())
            return emit catalogueFailed(type);
        emit catalogueLoaded(type, result.list.names, result.current.name.value_or(QString()));
    });
}

StationController::~StationController()
{
    // The server requests end at once; their threads are waited for as the members go.
    closing_ = true;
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
    counters_ = {};
    emit countersChanged();
    setState(State::Preparing);
    const QString server = serverUrl_;
    const QString target = imagePath_;
    const QString publicKey = publicKey_;
    preparation_.run(
        [server, target, publicKey, settings, limits = stoppedByClosing()]() -> QString {
            const FirmwareList list = fetchFirmwareNames(server, settings.type, limits);
            if (!list.error.isEmpty())
                return station_text::kStatusCatalogueFailed;
            if (!list.names.contains(settings.firmware))
                return station_text::kStatusNotListed.arg(settings.firmware);
            if (!downloadImage(server, settings.type, QString(), settings.firmware, target, limits, publicKey).isEmpty())
                return station_text::kStatusDownloadFailed;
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
        emit startFailed(failure);
        return;
    }
    watch();
}

void StationController::watch()
{
    watch_ = new WatchMode(seams_.listPorts, imagePath_, settings_.verify,
                           {kJournalFileName, kProgramName, adapterTypeText(settings_.type), settings_.firmware}, this);
    watch_->transfers().useLine(seams_.makeLine, *seams_.clock);
    watch_->transfers().publicKey = publicKey_;
    connect(watch_, &WatchMode::adapterStarted, this, &StationController::onAdapterStarted);
    connect(watch_, &WatchMode::adapterFinished, this, &StationController::onAdapterFinished);
    connect(watch_, &WatchMode::portGone, this, &StationController::onPortGone);
    connect(watch_, &WatchMode::stopped, this, &StationController::watchStopped);
    connect(&watch_->transfers(), &PortTransfers::started, this, &StationController::onTransferStarted);
    connect(&watch_->transfers(), &PortTransfers::progressed, this, &StationController::onProgressed);
    setState(State::Watching);
    watch_->start();
}

void StationController::stop()
{
    stopRequested_ = true;
    if (state_ == State::Preparing)
        setState(State::Stopping);
    if (state_ != State::Watching)
        return;
    setState(State::Stopping);
    watch_->stop();
}

void StationController::shutDown()
{
    closing_ = true;
    stop();
}

RequestLimits StationController::stoppedByClosing() const
{
    RequestLimits limits;
    limits.stop = &closing_;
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
        const QSerialPortInfo info(port);
        slot.serialNumber = info.serialNumber();
        if (info.systemLocation() != port)
            slot.location = info.systemLocation();
        slots_ << slot;
        index = int(slots_.size()) - 1;
    }
    SlotState &slot = slots_[index];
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

void StationController::onAdapterFinished(const QString &port, const TransferReport &report)
{
    const int index = slotIndex(port);
    if (index < 0)
        return;
    SlotState &slot = slots_[index];
    const bool ok = report.finishCode == 0;
    slot.phase = ok ? SlotPhase::Passed : SlotPhase::Failed;
    slot.reason = report.reason;
    // What the station saw itself outweighs what the line made of it.
    if (!ok && state_ == State::Stopping)
        slot.reason = FinishReason::Stopped;
    else if (!ok && slot.leftDuringRun)
        slot.reason = FinishReason::PortLost;
    ++(ok ? counters_.passed : counters_.failed);

    UnitRecord record;
    record.time = QDateTime::currentDateTime();
    record.port = port;
    record.serialNumber = slot.serialNumber;
    record.firmware = settings_.firmware;
    record.sha256 = report.sha256;
    record.result = ok ? kPassedResult : finishReasonText(slot.reason);
    record.seconds = roundedSeconds(clock().now() - slot.runSince);
    record.accepted = report.accepted;
    record.refused = report.refused;
    records_ << record;

    emit slotChanged(index);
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
    // A result the station saw itself fail to reach the adapter stays on screen until it comes back.
    if (slot.leftDuringRun)
        return;
    slot.phase = SlotPhase::Free;
    emit slotChanged(index);
}
