/*
 * Runs each accepted connection on a thread of its own, reusing idle threads before starting new
 * ones. The accept loop queues a connection and serve() takes it; one lock guards the queue and
 * the counters, and is released while a connection runs.
 */
#include "firmware-server/connection_threads.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {

constexpr std::chrono::seconds kIdleThreadLifetime{10};

}  // namespace

void ConnectionThreads::enqueue(std::function<void()> connection)
{
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait(hold, [this] { return connections_ < kConnectionLimit; });
    ++connections_;
    waiting_.push_back(std::move(connection));
    // An idle thread counts as idle until it wakes, so two waiting connections with one idle
    // thread start a new one.
    if (waiting_.size() <= idleThreads_) {
        added_.notify_one();
        return;
    }
    try {
        std::thread([this] { serve(); }).detach();
        ++threads_;
    } catch (const std::system_error &) {
        // Out of threads (a task limit): this connection is served on the accept loop's own thread.
        std::function<void()> inline_ = std::move(waiting_.back());
        waiting_.pop_back();
        hold.unlock();
        inline_();
        hold.lock();
        --connections_;
    }
}

void ConnectionThreads::shutdown()
{
    std::unique_lock<std::mutex> hold(lock_);
    shuttingDown_ = true;
    added_.notify_all();
    ended_.wait(hold, [this] { return threads_ == 0; });
}

void ConnectionThreads::serve()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        ++idleThreads_;
        const bool woken =
            added_.wait_for(hold, kIdleThreadLifetime, [this] { return !waiting_.empty() || shuttingDown_; });
        --idleThreads_;
        // Leaves after ten idle seconds, or at shutdown once the queue is empty; connections
        // already queued are still served.
        if (!woken || waiting_.empty())
            break;
        std::function<void()> connection = std::move(waiting_.front());
        waiting_.pop_front();
        hold.unlock();
        connection();
        connection = nullptr;
        hold.lock();
        --connections_;
        ended_.notify_all();
    }
    --threads_;
    ended_.notify_all();
}
