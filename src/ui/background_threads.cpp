/*
 * Each start() lists a new QThread under a fresh id; when it finishes, a handler in this object's
 * thread unlists it, joins and deletes it, then calls done.
 */
#include "ui/background_threads.h"

#include <QThread>

BackgroundThreads::BackgroundThreads(QObject *parent) : QObject(parent) {}

BackgroundThreads::~BackgroundThreads()
{
    waitForAll();
}

void BackgroundThreads::start(std::function<void()> work, std::function<void()> done)
{
    const int id = nextId_++;
    QThread *thread = QThread::create(std::move(work));
    threads_.emplace(id, thread);
    // Queued from the ending thread; a thread already waited for by waitForAll is no longer listed.
    connect(thread, &QThread::finished, this, [this, id, done = std::move(done)] {
        const auto found = threads_.find(id);
        if (found == threads_.end())
            return;
        QThread *ended = found->second;
        // Unlisted before done() runs, so busy() no longer counts this thread there and done() may
        // start more work.
        threads_.erase(found);
        ended->wait();
        delete ended;
        done();
    });
    thread->start();
}

void BackgroundThreads::waitForAll()
{
    for (const auto &[id, thread] : threads_) {
        thread->wait();
        delete thread;
    }
    threads_.clear();
}
