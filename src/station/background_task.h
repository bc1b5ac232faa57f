#pragma once

#include <QObject>
#include <QThread>
#include <memory>
#include <type_traits>
#include <utility>

// Runs one blocking job at a time on a thread of its own and hands its result to `done` on the
// owner's thread once that thread has ended. Destroying the task waits for a running job and
// drops its result.
class BackgroundTask : public QObject {
public:
    using QObject::QObject;
    ~BackgroundTask() override { finish(); }

    bool isRunning() const { return thread_ != nullptr; }

    // Refused (false) while a job runs.
    template <typename Job, typename Done>
    bool run(Job job, Done done)
    {
        if (thread_)
            return false;
        auto result = std::make_shared<std::invoke_result_t<Job>>();
        thread_ = QThread::create([job = std::move(job), result] { *result = job(); });
        connect(thread_, &QThread::finished, this, [this, result, done = std::move(done)] {
            finish();
            done(std::move(*result));
        });
        thread_->start();
        return true;
    }

private:
    void finish()
    {
        if (!thread_)
            return;
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }

    QThread *thread_ = nullptr;
};
