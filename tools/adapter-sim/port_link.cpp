/*
 * Makes a symbolic link, at once or from a waiting thread, and removes it on destruction. The
 * destructor sets stopping_ under the mutex, wakes the thread and joins it, so made_ has its final
 * value before it is read there.
 */
#include "adapter-sim/port_link.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

PortLink::PortLink(QString linkPath, QString target, std::chrono::milliseconds appearAfter)
    : linkPath_(std::move(linkPath)), target_(std::move(target))
{
    if (appearAfter.count() == 0) {
        make();
        if (!made_)
            throw std::system_error(errno, std::generic_category(), "cannot link " + linkPath_.toStdString());
        return;
    }
    waiter_ = std::thread([this, appearAfter] {
        std::unique_lock lock(mutex_);
        // True means destruction began during the delay, so no link is made.
        if (wake_.wait_for(lock, appearAfter, [this] { return stopping_; }))
            return;
        make();
        if (!made_)
            std::fprintf(stderr, "adapter-sim: cannot link %s\n", qPrintable(linkPath_));
    });
}

PortLink::~PortLink()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (waiter_.joinable())
        waiter_.join();
    if (made_)
        ::unlink(QFile::encodeName(linkPath_).constData());
}

void PortLink::make()
{
    // symlink fails when the path already exists; made_ then stays false and the destructor leaves
    // that file alone.
    made_ = ::symlink(QFile::encodeName(target_).constData(), QFile::encodeName(linkPath_).constData()) == 0;
}
