#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A symbolic link to the adapter's port that appears after a while and goes when this object
// does: to a program that watches the link's path, the adapter is plugged in, then pulled out.
class PortLink {
public:
    // Throws std::system_error when the link cannot be made at once (appearAfter zero); a later
    // failure is reported on standard error.
    PortLink(QString linkPath, QString target, std::chrono::milliseconds appearAfter);
    ~PortLink();
    PortLink(const PortLink &) = delete;
    PortLink &operator=(const PortLink &) = delete;

private:
    void make();

    const QString linkPath_;
    const QString target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool made_ = false;
    std::thread waiter_;
};
