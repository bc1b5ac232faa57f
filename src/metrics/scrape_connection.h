#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <optional>

// One connection to /metrics as httplib's request parser reads it. Every wait sleeps on the socket
// until a deadline for the whole request and one for the whole reply, so a client that sends a
// byte now and then, or reads nothing, holds the connection no longer than those limits; and the
// request read is bounded in size.
class ScrapeConnection : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // A /metrics request is one short line and a few headers.
    static constexpr std::size_t kLongestRequest = 16 * 1024;

    // Does not take `socket`: its owner closes it.
    ScrapeConnection(socket_t socket, Clock::duration readLimit, Clock::duration writeLimit);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    // The handler does not ask who the client is.
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return socket_; }

private:
    enum class Wait { Readable, Writable };
    bool waitFor(Wait what, Clock::time_point deadline) const;
    Clock::time_point writeDeadline() const;

    socket_t socket_;
    Clock::time_point readDeadline_;
    Clock::duration writeLimit_;
    // The reply's limit runs from its first byte.
    mutable std::optional<Clock::time_point> writeDeadline_;
    char buffer_[4096];
    std::size_t buffered_ = 0;
    std::size_t consumed_ = 0;
    std::size_t received_ = 0;
};
