#include "ports/watch_mode.h"

#include "device/transfer.h"

WatchMode::WatchMode(std::function<QStringList()> listPorts, const QString &imagePath, bool verify,
                     const JournalContext &journal, QObject *parent)
    : QObject(parent), presence_(std::move(listPorts)), runs_(imagePath, verify, journal)
{
    // A port that comes back while its own run goes on is not served twice: the presence
    // watcher holds its return until the run ends.
    connect(&presence_, &PresenceWatcher::arrived, &runs_, &AdapterRuns::serve);
    connect(&presence_, &PresenceWatcher::left, this, &WatchMode::portGone);
    connect(&runs_, &AdapterRuns::adapterStarted, this, [this](const QString &port) {
        presence_.runStarted(port);
        emit adapterStarted(port);
    });
    connect(&runs_, &AdapterRuns::adapterFinished, this, &WatchMode::onFinished);
    connect(&runs_, &AdapterRuns::stopped, this, &WatchMode::stopped);
}

void WatchMode::start()
{
    presence_.start();
}

void WatchMode::onFinished(const QString &port, Operation operation, const TransferReport &report)
{
    const bool ok = report.finishCode == kFinishOk;
    ++(ok ? good_ : failed_);
    const PresenceWatcher::RunEnd end = presence_.runEnded(port, ok);
    emit adapterFinished(port, operation, report);
    emit adapterDone(port, ok);
    // Pulled out during a failed run and plugged in again: served afresh (once stopping, not at all).
    if (end.pluggedBack)
        runs_.serve(port);
}

void WatchMode::stop()
{
    presence_.stop();
    runs_.stop();
}
