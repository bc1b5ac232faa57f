#include "ports/watch_mode.h"

#include "device/transfer.h"
#include "ports/port_identity.h"
#include "ports/seams.h"

namespace {

// An upload that went through but whose verification never ran, because the run was stopped first.
TransferReport unverified(TransferReport report)
{
    report.finishCode = kFinishNoAnswer;
    report.reason = FinishReason::Stopped;
    return report;
}

}  // namespace

WatchMode::WatchMode(std::function<QStringList()> listPorts, const QString &imagePath, bool verify,
                     const JournalContext &journal, QObject *parent)
    : QObject(parent), listPorts_(std::move(listPorts)), verify_(verify), transfers_(imagePath, journal)
{
    connect(&timer_, &QTimer::timeout, this, &WatchMode::tick);
    connect(&transfers_, &PortTransfers::finished, this, &WatchMode::onFinished);
}

void WatchMode::start()
{
    start(distinctPorts(listPorts_()));
}

void WatchMode::start(const QStringList &leaveAlone)
{
    present_ = leaveAlone;
    timer_.start(kPortTick);
    tick();
}

void WatchMode::tick()
{
    const QStringList listed = distinctPorts(listPorts_());
    for (const QString &port : std::as_const(present_)) {
        if (listed.contains(port))
            continue;
        if (transfers_.isRunning(port) && !leftDuringTransfer_.contains(port))
            leftDuringTransfer_ << port;
        emit portGone(port);
    }
    const QStringList before = present_;
    present_ = listed;
    for (const QString &port : listed) {
        if (!before.contains(port) && !transfers_.isRunning(port))
            serve(port);
    }
}

void WatchMode::serve(const QString &port)
{
    emit adapterStarted(port);
    transfers_.start(port, Operation::Upload, !verify_);
}

bool WatchMode::serveAgain(const QString &port)
{
    if (stopping_ || !present_.contains(port) || transfers_.isRunning(port))
        return false;
    serve(port);
    return true;
}

void WatchMode::onFinished(const QString &port, Operation operation, const TransferReport &report)
{
    const bool left = leftDuringTransfer_.removeAll(port) > 0;
    const bool written = report.finishCode == kFinishOk && operation == Operation::Upload;
    // A port that blinked out of the list during a finished upload is still the adapter just
    // written: it is verified, not written again.
    if (written && verify_ && !stopping_) {
        transfers_.start(port, Operation::Verify);
        return;
    }
    const TransferReport outcome = written && verify_ ? unverified(report) : report;
    const bool ok = outcome.finishCode == kFinishOk;
    ++(ok ? good_ : failed_);
    emit adapterFinished(port, operation, outcome);
    emit adapterDone(port, ok);
    if (stopping_ && transfers_.running() == 0) {
        emit stopped();
        return;
    }
    if (left && !ok && !stopping_ && present_.contains(port))
        serve(port);
}

void WatchMode::stop()
{
    stopping_ = true;
    timer_.stop();
    transfers_.stopAll();
    if (transfers_.running() == 0)
        QTimer::singleShot(0, this, &WatchMode::stopped);
}
