#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

// A thread per connection: one that waits for a request holds only its stack, never a worker. Threads are kept
// a while after their connection ends, since starting and ending one per connection costs more than its request.
class ConnectionThreads : public httplib::TaskQueue {
public:
    // Connections past this wait in the kernel's queue until one ends; each ends by the read limit at the latest.
    static constexpr int kConnectionLimit = 1000;

    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

private:
    void serve();

    std::mutex lock_;
    std::condition_variable added_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> waiting_;
    int connections_ = 0;
    int threads_ = 0;
    std::size_t idleThreads_ = 0;
    bool shuttingDown_ = false;
};
