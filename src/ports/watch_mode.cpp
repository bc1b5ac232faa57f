#include "ports/watch_mode.h"

namespace {

constexpr int kTickMs = 300;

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
    present_ = listPorts_();
    timer_.start(kTickMs);
}

void WatchMode::tick()
{
    const QStringList listed = listPorts_();
    for (const QString &port : std::as_const(present_)) {
        if (listed.contains(port))
            continue;
        if (transfers_.isRunning(port) && !leftDuringTransfer_.contains(port))
            leftDuringTransfer_ << port;
        emit portGone(port);
    }
    for (const QString &port : listed) {
        if (!present_.contains(port) && !transfers_.isRunning(port))
            serve(port);
    }
    present_ = listed;
}

void WatchMode::serve(const QString &port)
{
    emit adapterStarted(port);
    transfers_.start(port, Operation::Upload);
}

void WatchMode::onFinished(const QString &port, Operation operation, const TransferReport &report)
{
    const bool ok = report.finishCode == 0;
    const bool left = leftDuringTransfer_.removeAll(port) > 0;
    if (ok && !left && operation == Operation::Upload && verify_ && !stopping_) {
        transfers_.start(port, Operation::Verify);
        return;
    }
    ++(ok ? good_ : failed_);
    emit adapterFinished(port, report);
    emit adapterDone(port, ok);
    if (stopping_ && transfers_.running() == 0) {
        emit stopped();
        return;
    }
    if (left && !stopping_ && present_.contains(port))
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
