#include "firmware-server/guarded_server.h"

#include "firmware-server/client_connection.h"
#include "firmware-server/connection_threads.h"
#include "firmware-server/request_head.h"

#include <unistd.h>

namespace {

constexpr RequestHeadLimits kRequestLimits{16 * 1024, 100, 64 * 1024};
constexpr std::chrono::seconds kWriteLimit{10};
constexpr int kRequestTimeout = 408;

}  // namespace

class GuardedServer::WorkerSlot {
public:
    explicit WorkerSlot(GuardedServer &server)
        : server_(server)
    {
        std::unique_lock<std::mutex> hold(server_.slotsLock_);
        server_.slotFreed_.wait(hold, [this] { return server_.freeSlots_ > 0; });
        --server_.freeSlots_;
    }
    ~WorkerSlot()
    {
        const std::lock_guard<std::mutex> hold(server_.slotsLock_);
        ++server_.freeSlots_;
        server_.slotFreed_.notify_one();
    }
    WorkerSlot(const WorkerSlot &) = delete;
    WorkerSlot &operator=(const WorkerSlot &) = delete;

private:
    GuardedServer &server_;
};

GuardedServer::GuardedServer(const ServerLimits &limits, SSL_CTX *tls)
    : limits_(limits)
    , tls_(tls)
    , freeSlots_(limits.workers)
{
    new_task_queue = [] { return new ConnectionThreads; };
    // Only chunked bodies reach the parser unchecked; this bounds them as the head check bounds the others.
    set_payload_max_length(kRequestLimits.bodyBytes);
    // The reply's Keep-Alive header names it.
    set_keep_alive_timeout(limits.keepAliveLimit.count());
}

GuardedServer::~GuardedServer()
{
    SSL_CTX_free(tls_);
}

void GuardedServer::stopAccepting()
{
    stopRequested_ = true;
    // The accept loop sees its socket fail and closes it. httplib's stop() would mark the socket gone first,
    // which also ends every file being sent.
    shutdown(svr_sock_, SHUT_RDWR);
}

bool GuardedServer::process_and_close_socket(socket_t socket)
{
    using Clock = ClientConnection::Clock;
    Clock::time_point deadline = Clock::now() + limits_.readLimit;
    SSL *ssl = tls_ ? SSL_new(tls_) : nullptr;
    if (tls_ && !ssl) {
        close(socket);
        return false;
    }
    ClientConnection connection(socket, ssl, kWriteLimit);
    if (tls_ && !handshake(connection, deadline))
        return false;
    for (std::size_t served = 0;; ++served) {
        if (served > 0) {
            if (stopping())
                return true;
            if (connection.buffered().empty()) {
                connection.setReadDeadline(Clock::now() + limits_.keepAliveLimit);
                if (!connection.receiveMore())
                    return true;
            }
            deadline = Clock::now() + limits_.readLimit;
        }
        connection.setReadDeadline(deadline);
        RequestHead head = inspectRequestHead(connection.buffered(), kRequestLimits);
        while (head.state == RequestHead::State::Incomplete) {
            if (!connection.receiveMore()) {
                if (Clock::now() >= deadline && !connection.buffered().empty())
                    connection.refuse(kRequestTimeout, "request not received in time");
                return false;
            }
            head = inspectRequestHead(connection.buffered(), kRequestLimits);
        }
        if (head.state == RequestHead::State::Refused) {
            connection.refuse(head.status, head.reason);
            return false;
        }
        const bool lastOnConnection = stopping() || served + 1 >= keep_alive_max_count_;
        bool closedByClient = false;
        bool answered = false;
        {
            const WorkerSlot slot(*this);
            answered = process_request(connection, lastOnConnection, closedByClient, nullptr);
        }
        if (!answered || closedByClient || lastOnConnection)
            return answered;
    }
}

bool GuardedServer::handshake(ClientConnection &connection, std::chrono::steady_clock::time_point deadline)
{
    // A handshake's steps cost more than answering a request; taken by hundreds of connection threads at
    // once they would crowd out everything else.
    for (ClientConnection::Handshake next = ClientConnection::Handshake::NeedsRead;;) {
        const bool ready = next == ClientConnection::Handshake::NeedsRead ? connection.waitUntilReadable(deadline)
                                                                          : connection.waitUntilWritable(deadline);
        if (!ready)
            return false;
        {
            const WorkerSlot slot(*this);
            next = connection.handshakeStep();
        }
        if (next == ClientConnection::Handshake::Done || next == ClientConnection::Handshake::Failed)
            return next == ClientConnection::Handshake::Done;
    }
}
