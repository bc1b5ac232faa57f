#pragma once

#include "firmware-server/worker_slots.h"

#include <httplib.h>
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <string>

// One accepted connection, plain or TLS, as the request parser reads it. Bytes received ahead of the parser
// wait in a buffer, so a whole request can be read before a worker takes it; the parser then reads that request
// from the buffer and nothing past its end. Every wait sleeps on the socket until a deadline: reads until the one
// set for the request, writes until `writeLimit` passes without progress, with the worker set aside meanwhile.
class ClientConnection : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // Takes `ssl` (may be null) and closes both with the socket.
    ClientConnection(socket_t socket, SSL *ssl, std::chrono::milliseconds writeLimit);
    ~ClientConnection() override;
    ClientConnection(const ClientConnection &) = delete;
    ClientConnection &operator=(const ClientConnection &) = delete;

    // The TLS handshake, a step at a time so that only the steps that compute need a worker: each takes what
    // has arrived and says what it needs next. Done at once without TLS.
    enum class Handshake { Done, NeedsRead, NeedsWrite, Failed };
    Handshake handshakeStep();
    // False when the deadline passes first.
    bool waitUntilReadable(Clock::time_point deadline) const { return waitFor(Wait::Readable, deadline); }
    bool waitUntilWritable(Clock::time_point deadline) const { return waitFor(Wait::Writable, deadline); }
    void setReadDeadline(Clock::time_point deadline) { readDeadline_ = deadline; }
    // Receives more bytes into the buffer; false on the peer's end, an error or the deadline.
    bool receiveMore();
    // The received bytes the parser has not read yet.
    std::string_view buffered() const;
    // The parser may read the next `length` buffered bytes, the request the head check found whole, and no more.
    void beginRequest(std::size_t length) { requestLeft_ = length; }
    bool requestReadWhole() const { return requestLeft_ == 0; }
    // The worker answering the request, set aside whenever the connection sleeps on its socket; null for none.
    void setWorker(WorkerSlots::Lease *worker) { worker_ = worker; }
    // Answers with a short text and no body parser involved, for a request refused before a worker took it.
    void refuse(int status, const std::string &reason);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return socket_; }

private:
    enum class Wait { Readable, Writable };
    bool waitFor(Wait what, Clock::time_point deadline) const;
    static bool sleepUntilReady(pollfd &entry, Clock::time_point deadline);
    // Reads what the transport has, waiting until the read deadline for the first byte; 0 at the peer's end.
    ssize_t receive(char *ptr, std::size_t size);

    socket_t socket_;
    SSL *ssl_;
    std::chrono::milliseconds writeLimit_;
    Clock::time_point readDeadline_;
    std::string buffer_;
    std::size_t consumed_ = 0;
    std::size_t requestLeft_ = 0;
    WorkerSlots::Lease *worker_ = nullptr;
};
