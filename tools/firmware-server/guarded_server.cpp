#include "firmware-server/guarded_server.h"

#include "firmware-server/client_connection.h"
#include "firmware-server/connection_threads.h"
#include "firmware-server/request_head.h"

#include <unistd.h>

namespace {

constexpr RequestHeadLimits kRequestLimits{16 * 1024, 100, 64 * 1024};
constexpr int kRequestTimeout = 408;

}  // namespace

GuardedServer::GuardedServer(const ServerLimits &limits, SSL_CTX *tls)
    : limits_(limits)
    , tls_(tls)
    , workers_(limits.workers)
{
    new_task_queue = [] { return new ConnectionThreads; };
    // The parser sees only bodies the head check let through; this is a second bound should that ever change.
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
    ClientConnection connection(socket, ssl, limits_.writeLimit);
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
        connection.beginRequest(head.length);
        {
            WorkerSlots::Lease worker(workers_);
            connection.setWorker(&worker);
            answered = process_request(connection, lastOnConnection, closedByClient, nullptr);
            connection.setWorker(nullptr);
        }
        // A parser that stopped short of the request's end framed it otherwise than the head check: what follows
        // cannot be trusted to be the next request.
        if (!answered || closedByClient || lastOnConnection || !connection.requestReadWhole())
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
            const WorkerSlots::Lease worker(workers_);
            next = connection.handshakeStep();
        }
        if (next == ClientConnection::Handshake::Done || next == ClientConnection::Handshake::Failed)
            return next == ClientConnection::Handshake::Done;
    }
}
