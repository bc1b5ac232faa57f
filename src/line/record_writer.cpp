#include "line/record_writer.h"

RecordWriter::~RecordWriter()
{
    wait();
}

void RecordWriter::wait()
{
    // The thread returns once it finds the queue empty, and only the owner adds to it.
    if (thread_.joinable())
        thread_.join();
}

void RecordWriter::add(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (running_)
            return;
        running_ = true;
    }
    // The last thread found the queue empty and is returning, so this join does not wait for work.
    if (thread_.joinable())
        thread_.join();
    thread_ = std::thread([this] { runQueued(); });
}

void RecordWriter::runQueued()
{
    std::unique_lock lock(mutex_);
    while (!jobs_.empty()) {
        const std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    running_ = false;
}
