#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

class QThread;

// Each piece of work runs on a thread of its own; its result reaches the owner's thread once that
// thread has ended, so nothing it used is still in use when the result is handled.
class BackgroundThreads : public QObject {
    Q_OBJECT
public:
    explicit BackgroundThreads(QObject *parent = nullptr);
    // Waits for the threads still running; their results are dropped.
    ~BackgroundThreads() override;

    template <typename Work, typename Done>
    void run(Work work, Done done)
    {
        struct Handover {
            std::invoke_result_t<Work &> result;
            std::atomic_bool ready{false};
        };
        auto handover = std::make_shared<Handover>();
        start(
            [handover, work = std::move(work)]() mutable {
                handover->result = work();
                handover->ready.store(true, std::memory_order_release);
            },
            // The thread has ended, so the flag is set. Reading it orders the result's writes before
            // their use where ThreadSanitizer sees it too: Qt's own wait for the thread is hidden from it.
            [handover, done = std::move(done)]() mutable {
                if (handover->ready.load(std::memory_order_acquire))
                    done(std::move(handover->result));
            });
    }

    bool busy() const { return !threads_.empty(); }
    // Waits for the threads still running; their results are dropped.
    void waitForAll();

private:
    void start(std::function<void()> work, std::function<void()> done);

    int nextId_ = 0;
    std::map<int, QThread *> threads_;
};
