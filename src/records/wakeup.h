#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Ends a wait of the sender's thread early: on a new record, or when the sender stops. On POSIX
// a pipe, so that a wait for the database's socket ends too; elsewhere only the plain waits end.
class Wakeup {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    void wake();
    // Wakes every wait for good.
    void stop();
    bool stopping() const { return stopping_; }
    // Sleeps until woken or the deadline; true when woken. Clears the wake-up.
    bool waitUntil(Deadline deadline);
    bool waitForever();
    // Readable while a wake-up is pending; -1 where there is no such handle.
    int handle() const;
    void clear();

private:
    bool wait(const Deadline *deadline);
    std::atomic_bool stopping_{false};
#ifndef _WIN32
    int pipe_[2] = {-1, -1};
#else
    std::mutex mutex_;
    std::condition_variable woken_;
    bool pending_ = false;
#endif
};
