#include "ports/presence_watcher.h"

#include "ports/port_identity.h"
#include "ports/seams.h"

#include <utility>

PresenceWatcher::PresenceWatcher(std::function<QStringList()> listPorts, QObject *parent)
    : QObject(parent), listPorts_(std::move(listPorts))
{
    timer_.setInterval(kPortTick);
    connect(&timer_, &QTimer::timeout, this, &PresenceWatcher::look);
}

void PresenceWatcher::start()
{
    listed_ = listPorts_();
    present_ = distinctPorts(listed_);
    timer_.start();
}

void PresenceWatcher::stop()
{
    timer_.stop();
}

void PresenceWatcher::look()
{
    // Telling two names of one device apart costs a path lookup per port: only when the list moved.
    // A port that went and came back between two looks was never seen to go: nothing happened.
    const QStringList listed = listPorts_();
    if (listed == listed_)
        return;
    listed_ = listed;
    const QStringList now = distinctPorts(listed);
    const QStringList before = std::exchange(present_, now);
    for (const QString &port : before) {
        if (now.contains(port))
            continue;
        if (inRun_.contains(port))
            leftDuringRun_.insert(port);
        emit left(port);
    }
    for (const QString &port : now) {
        if (before.contains(port))
            continue;
        if (inRun_.contains(port))
            emit returned(port);
        else
            emit arrived(port);
    }
}

void PresenceWatcher::runStarted(const QString &port)
{
    inRun_.insert(port);
    leftDuringRun_.remove(port);
}

PresenceWatcher::RunEnd PresenceWatcher::runEnded(const QString &port, bool passed)
{
    inRun_.remove(port);
    RunEnd end;
    end.leftDuringRun = leftDuringRun_.remove(port);
    // Back after a pass, it is still the adapter just served (a port that blinked out of the
    // list); back after a failure, what was served may have been pulled out mid-run.
    end.pluggedBack = end.leftDuringRun && !passed && present_.contains(port);
    return end;
}
