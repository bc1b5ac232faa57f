#include "metrics/scrape_connection.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#define poll WSAPoll
#define MSG_NOSIGNAL 0
#else
#include <cerrno>
#include <poll.h>
#endif

ScrapeConnection::ScrapeConnection(socket_t socket, Clock::duration readLimit, Clock::duration writeLimit)
    : socket_(socket), readDeadline_(Clock::now() + readLimit), writeLimit_(writeLimit)
{
}

bool ScrapeConnection::waitFor(Wait what, Clock::time_point deadline) const
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{};
        entry.fd = socket_;
        entry.events = what == Wait::Readable ? POLLIN : POLLOUT;
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return true;
#ifndef _WIN32
        if (ready < 0 && errno == EINTR)
            continue;
#endif
        if (ready < 0)
            return false;
    }
}

ScrapeConnection::Clock::time_point ScrapeConnection::writeDeadline() const
{
    if (!writeDeadline_)
        writeDeadline_ = Clock::now() + writeLimit_;
    return *writeDeadline_;
}

bool ScrapeConnection::is_readable() const
{
    return consumed_ < buffered_ || waitFor(Wait::Readable, readDeadline_);
}

bool ScrapeConnection::is_writable() const
{
    return waitFor(Wait::Writable, writeDeadline());
}

ssize_t ScrapeConnection::read(char *ptr, size_t size)
{
    if (consumed_ == buffered_) {
        if (received_ >= kLongestRequest || !waitFor(Wait::Readable, readDeadline_))
            return -1;
        const auto got = ::recv(socket_, buffer_, int(std::min(sizeof buffer_, kLongestRequest - received_)), 0);
        if (got <= 0)
            return got;
        buffered_ = std::size_t(got);
        consumed_ = 0;
        received_ += buffered_;
    }
    const std::size_t taken = std::min(size, buffered_ - consumed_);
    std::memcpy(ptr, buffer_ + consumed_, taken);
    consumed_ += taken;
    return ssize_t(taken);
}

ssize_t ScrapeConnection::write(const char *ptr, size_t size)
{
    if (!waitFor(Wait::Writable, writeDeadline()))
        return -1;
    return ::send(socket_, ptr, int(size), MSG_NOSIGNAL);
}

void ScrapeConnection::get_remote_ip_and_port(std::string &ip, int &port) const
{
    ip.clear();
    port = 0;
}

void ScrapeConnection::get_local_ip_and_port(std::string &ip, int &port) const
{
    ip.clear();
    port = 0;
}
