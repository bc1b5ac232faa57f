/*
 * Moves bytes between a non-blocking socket, with or without TLS, and the request parser. Incoming
 * bytes pass from receive() into the buffer, and read() hands them to the parser up to the end of
 * the current request; replies go straight out through write(). Both directions try the transfer
 * first and turn to waitFor() only when the socket would block, so deadlines and the setting aside
 * of the worker are handled in that one place. The caller must set a read deadline before
 * receiving and call beginRequest() before the parser reads.
 */
#include "firmware-server/client_connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kReceiveChunk = 16 * 1024;
// Marks a transfer to be retried after a wait; it differs from -1, which write() returns for a
// failure, and from any byte count.
constexpr ssize_t kAgain = -2;
// What the kernel may hold of one connection's reply (it doubles the figure asked for). Left to itself it grows to
// 4 MiB for a client that never reads: 200 such clients held 780 MB of kernel memory, and filling their buffers
// took the workers for over a second. A MiB still keeps some 10 MB/s in flight to a client 100 ms away.
constexpr int kSendBufferBytes = 512 * 1024;
// After a refusal the rest of the request is read and dropped for this long: closing with unread bytes would
// reset the connection and could take the refusal with it before the client has read it.
constexpr std::chrono::seconds kLingerLimit{2};

const char *statusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    default: return "Refused";
    }
}

int millisecondsUntil(ClientConnection::Clock::time_point deadline)
{
    // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and report a timeout
    // too early. A deadline already past gives 0, since a negative timeout would make poll wait
    // without end.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ClientConnection::Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
        port = ntohs(v6.sin6_port);
    } else {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
        port = ntohs(v4.sin_port);
    }
    ip = text;
}

}  // namespace

ClientConnection::ClientConnection(socket_t socket, SSL *ssl, std::chrono::milliseconds writeLimit)
    : socket_(socket)
    , ssl_(ssl)
    , writeLimit_(writeLimit)
    , readDeadline_(Clock::now())
{
    // Non-blocking, so that a transfer that cannot proceed comes back to waitFor() instead of
    // holding the thread inside the call with no deadline.
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    // A reply goes out in several writes (TLS records, header then body); without this each later one would
    // wait for the client's delayed acknowledgement of the first, some 40 ms.
    const int yes = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof(kSendBufferBytes));
    if (ssl_)
        SSL_set_fd(ssl_, socket_);
}

ClientConnection::~ClientConnection()
{
    if (ssl_) {
        // The close alert needs the socket still open, and SSL_free leaves a descriptor given by
        // SSL_set_fd open, so the socket is closed separately and last.
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    close(socket_);
}

ClientConnection::Handshake ClientConnection::handshakeStep()
{
    if (!ssl_)
        return Handshake::Done;
    // Takes up the handshake where the last call left it; the caller waits for what is asked and
    // calls again.
    const int result = SSL_accept(ssl_);
    if (result == 1)
        return Handshake::Done;
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ: return Handshake::NeedsRead;
    case SSL_ERROR_WANT_WRITE: return Handshake::NeedsWrite;
    default: return Handshake::Failed;
    }
}

bool ClientConnection::receiveMore()
{
    // Drops what the parser has read: with 300 of 500 bytes consumed, the last 200 move to the
    // front. Views from an earlier buffered() are invalid after this.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kReceiveChunk);
    const ssize_t got = receive(&buffer_[had], kReceiveChunk);
    // Cuts the buffer back to what arrived; an error's -1 counts as 0, so earlier bytes stay as
    // they were.
    buffer_.resize(had + std::size_t(std::max<ssize_t>(got, 0)));
    return got > 0;
}

std::string_view ClientConnection::buffered() const
{
    return std::string_view(buffer_).substr(consumed_);
}

void ClientConnection::refuse(int status, const std::string &reason)
{
    const std::string body = reason + '\n';
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + ' ' + statusText(status)
        + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    if (write(reply.data(), reply.size()) < 0)
        return;
    if (ssl_)
        SSL_shutdown(ssl_);
    // Ends only the sending half: the client sees the reply finish while its remaining bytes can
    // still be read.
    shutdown(socket_, SHUT_WR);
    setReadDeadline(Clock::now() + kLingerLimit);
    // Marking everything as consumed before each round lets receiveMore() discard it, so the
    // buffer does not grow with what the client still sends.
    for (consumed_ = buffer_.size(); receiveMore(); consumed_ = buffer_.size()) {
    }
}

bool ClientConnection::is_readable() const
{
    return requestLeft_ > 0;
}

bool ClientConnection::is_writable() const
{
    return waitFor(Wait::Writable, Clock::now() + writeLimit_);
}

ssize_t ClientConnection::read(char *ptr, size_t size)
{
    // Never touches the socket, and returns 0 at the request's end even when more is buffered.
    // With 100 bytes left in the request and 250 buffered, a read of 4096 gets 100; the other 150
    // stay for the next request.
    const std::size_t count = std::min({size, requestLeft_, buffered().size()});
    std::memcpy(ptr, buffer_.data() + consumed_, count);
    consumed_ += count;
    requestLeft_ -= count;
    return ssize_t(count);
}

ssize_t ClientConnection::write(const char *ptr, size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t result = 0;
        Wait wait = Wait::Writable;
        if (ssl_) {
            const int count = int(std::min<std::size_t>(size - sent, INT32_MAX));
            result = SSL_write(ssl_, ptr + sent, count);
            if (result <= 0) {
                const int error = SSL_get_error(ssl_, int(result));
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    return -1;
                // TLS may have to read before it can write, so the wait follows what the library
                // asks for and not the direction of the call.
                wait = error == SSL_ERROR_WANT_READ ? Wait::Readable : Wait::Writable;
                result = kAgain;
            }
        } else {
            result = send(socket_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
            if (result < 0)
                result = kAgain;
        }
        if (result == kAgain) {
            // Each stall gets a fresh limit, so a slow client that keeps taking bytes is not cut
            // off. `sent` is unchanged on the retry, which gives SSL_write the same pointer and
            // length again, as OpenSSL requires.
            if (!waitFor(wait, Clock::now() + writeLimit_))
                return -1;
            continue;
        }
        sent += std::size_t(result);
    }
    return ssize_t(size);
}

ssize_t ClientConnection::receive(char *ptr, std::size_t size)
{
    for (;;) {
        // Reading comes before waiting because TLS may already hold decrypted bytes that poll on
        // the socket would not show.
        Wait wait = Wait::Readable;
        if (ssl_) {
            const int result = SSL_read(ssl_, ptr, int(std::min<std::size_t>(size, INT32_MAX)));
            if (result > 0)
                return result;
            const int error = SSL_get_error(ssl_, result);
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return -1;
            wait = error == SSL_ERROR_WANT_READ ? Wait::Readable : Wait::Writable;
        } else {
            const ssize_t result = recv(socket_, ptr, size, 0);
            if (result >= 0)
                return result;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
        }
        if (!waitFor(wait, readDeadline_))
            return -1;
    }
}

bool ClientConnection::waitFor(Wait what, Clock::time_point deadline) const
{
    pollfd entry{socket_, short(what == Wait::Readable ? POLLIN : POLLOUT), 0};
    if (worker_) {
        // A look without sleeping first: a socket that is ready costs no handover of the worker.
        // Otherwise the worker is taken back after the sleep, also on a timeout, so the caller
        // continues as it began.
        if (poll(&entry, 1, 0) > 0)
            return true;
        worker_->setAside();
    }
    const bool ready = sleepUntilReady(entry, deadline);
    if (worker_)
        worker_->takeBack();
    return ready;
}

bool ClientConnection::sleepUntilReady(pollfd &entry, Clock::time_point deadline)
{
    for (;;) {
        const int ready = poll(&entry, 1, millisecondsUntil(deadline));
        // An error or hang-up also counts as ready; the transfer that follows reports it.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void ClientConnection::get_remote_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    getpeername(socket_, reinterpret_cast<sockaddr *>(&address), &length);
    addressOf(address, ip, port);
}

void ClientConnection::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length);
    addressOf(address, ip, port);
}
