#pragma once

#include "firmware-server/server_limits.h"
#include "firmware-server/worker_slots.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

class ClientConnection;

// An httplib server that takes no worker for a connection until its request has arrived whole: a client that
// sends slowly, or nothing, waits on a thread of its own that only sleeps on its socket, and is cut off at the
// read limit. What a worker then parses is bounded in size and already received: it never reads the socket.
// A reply waiting for the client to read sets its worker aside, and is dropped after the write limit passes
// without progress. Every connection accepted before a stop has its request answered; only a kept connection's
// further requests end with the stop.
class GuardedServer : public httplib::Server {
public:
    // `tls`, when given, makes it serve HTTPS; the server takes it.
    explicit GuardedServer(const ServerLimits &limits, SSL_CTX *tls = nullptr);
    ~GuardedServer() override;

    // Accepts no more connections and lets the accept loop end; unlike stop(), which ends replies under way,
    // every connection already accepted gets its request answered, a file sent to its end. Safe to call from
    // any thread, before the accept loop has started too.
    void stopAccepting();
    bool stopRequested() const { return stopRequested_; }

protected:
    bool process_and_close_socket(socket_t socket) override;

private:
    bool stopping() const { return stopRequested_ || svr_sock_ == INVALID_SOCKET; }
    bool handshake(ClientConnection &connection, std::chrono::steady_clock::time_point deadline);

    std::atomic<bool> stopRequested_{false};
    ServerLimits limits_;
    SSL_CTX *tls_;
    WorkerSlots workers_;
};
