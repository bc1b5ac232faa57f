#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one after another, in the order they came, on a thread that lives while there is work.
// Its own lock hands each job over, so ThreadSanitizer sees the hand-over (a QThreadPool's is hidden
// inside QtCore, and would be reported as a race on every job).
class RecordWriter
{
public:
    RecordWriter() = default;
    // Runs what is queued, then returns.
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Called from one thread only: the owner's, as is wait().
    void add(std::function<void()> job);
    // Returns once every job added so far has run.
    void wait();

private:
    void runQueued();

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    std::thread thread_;
};
