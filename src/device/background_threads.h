#pragma once

#include <QObject>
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
        using Result = std::invoke_result_t<Work &>;
        auto result = std::make_shared<Result>();
        start([result, work = std::move(work)]() mutable { *result = work(); },
              [result, done = std::move(done)]() mutable { done(std::move(*result)); });
    }

    bool busy() const { return !threads_.empty(); }
    // Waits for the threads still running; their results are dropped.
    void waitForAll();

private:
    void start(std::function<void()> work, std::function<void()> done);

    int nextId_ = 0;
    std::map<int, QThread *> threads_;
};
