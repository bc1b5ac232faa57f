/*
 * Lets one thread cut short another's sleep. A wake-up is remembered until it is taken: one raised
 * before the wait ends that wait at once, and several raised together count as one. Each wait that
 * is woken takes the wake-up with it, the one from stop() included, so a loop around the waits
 * looks at stopping() before it sleeps again.
 */
#include "records/wakeup.h"

#ifndef _WIN32
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#ifndef _WIN32

Wakeup::Wakeup()
{
    // Non-blocking ends keep wake() from sleeping on a full pipe and let the loop in clear() end
    // on an empty one.
    if (::pipe(pipe_) == 0) {
        for (const int end : pipe_) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
}

Wakeup::~Wakeup()
{
    for (const int end : pipe_) {
        if (end >= 0)
            ::close(end);
    }
}

void Wakeup::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
}

int Wakeup::handle() const
{
    return pipe_[0];
}

void Wakeup::clear()
{
    char bytes[64];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
}

bool Wakeup::wait(const Deadline *deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left becomes 1 ms and not a return before the deadline. A
            // deadline already past gives 0: one look without sleeping.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd entry{pipe_[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) {
            clear();
            return true;
        }
        // A signal only interrupts the poll, so the time left is worked out again.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

#else

Wakeup::Wakeup() = default;
Wakeup::~Wakeup() = default;

void Wakeup::wake()
{
    const std::lock_guard lock(mutex_);
    pending_ = true;
    woken_.notify_all();
}

int Wakeup::handle() const
{
    return -1;
}

void Wakeup::clear()
{
    const std::lock_guard lock(mutex_);
    pending_ = false;
}

bool Wakeup::wait(const Deadline *deadline)
{
    std::unique_lock lock(mutex_);
    // The predicate catches a wake-up raised before the wait and ignores spurious ones.
    const bool woken = deadline ? woken_.wait_until(lock, *deadline, [this] { return pending_; })
                                : (woken_.wait(lock, [this] { return pending_; }), true);
    pending_ = false;
    return woken;
}

#endif

void Wakeup::stop()
{
    // Set before the wake-up, so the woken thread already sees it.
    stopping_ = true;
    wake();
}

bool Wakeup::waitUntil(Deadline deadline)
{
    return wait(&deadline);
}

bool Wakeup::waitForever()
{
    return wait(nullptr);
}
