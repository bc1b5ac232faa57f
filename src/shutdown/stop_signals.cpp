/*
 * Carries SIGINT and SIGTERM from the handler into the event loop. The handler gets no object, so
 * it works through file-level state: the worker to stop and the pipe or flag that the loop
 * watches. Signals that arrive before the loop looks are merged into one received().
 */
#include "shutdown/stop_signals.h"

#include "device/device_worker.h"

#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<DeviceWorker *> blockingTarget{nullptr};

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};
#else
constexpr std::chrono::milliseconds kLookEvery{100};
std::atomic_bool stopRaised{false};
#endif

void passOn(int)
{
    // This call runs inside the handler, so requestStop() may do only what a signal handler is
    // allowed to.
    if (DeviceWorker *target = blockingTarget.load())
        target->requestStop();
#ifdef Q_OS_UNIX
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
#else
    stopRaised = true;
#endif
}

}  // namespace

StopSignals::StopSignals(DeviceWorker *blockingOperation, QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // Without a pipe the handlers are not installed and the signals keep their default action.
    if (::pipe(signalPipe) != 0)
        return;
    for (const int end : signalPipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, O_NONBLOCK);
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit received();
    });
#else
    connect(&look_, &QTimer::timeout, this, [this] {
        // Reads and lowers the flag in one step, so a signal landing between the two is not lost.
        if (stopRaised.exchange(false))
            emit received();
    });
    look_.start(kLookEvery);
#endif
    blockingTarget = blockingOperation;
    std::signal(SIGINT, passOn);
    std::signal(SIGTERM, passOn);
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
#endif
    // The handlers go first, so a late signal cannot write to a closed pipe.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    blockingTarget = nullptr;
#ifdef Q_OS_UNIX
    // Deleted while its descriptor is still open.
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
#endif
}
