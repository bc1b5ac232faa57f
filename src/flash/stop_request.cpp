/*
 * The flag and the worker pointer belong to the process, since a signal handler is handed no
 * object; the newest StopRequest sets the pointer and destroying one clears it.
 */
#include "flash/stop_request.h"

#include "device/device_worker.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kLookEveryMs = 100;

std::atomic_bool stopRaised{false};
std::atomic<DeviceWorker *> blockingTarget{nullptr};

void raiseStop(int)
{
    stopRaised = true;
    if (DeviceWorker *target = blockingTarget.load())
        target->requestStop();
}

}  // namespace

StopRequest::StopRequest(DeviceWorker *blockingOperation, QObject *parent) : QObject(parent)
{
    blockingTarget = blockingOperation;
    std::signal(SIGINT, raiseStop);
    std::signal(SIGTERM, raiseStop);
    connect(&look_, &QTimer::timeout, this, [this] {
        // Reading and clearing in one step turns several signals within one tick into a single
        // requested().
        if (stopRaised.exchange(false))
            emit requested();
    });
    look_.start(kLookEveryMs);
}

StopRequest::~StopRequest()
{
    blockingTarget = nullptr;
}
