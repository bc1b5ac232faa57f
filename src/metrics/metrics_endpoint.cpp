#include "metrics/metrics_endpoint.h"

#include "metrics/metrics_text.h"
#include "metrics/scrape_connection.h"

#include <QRegularExpression>
#include <atomic>
#include <httplib.h>
#include <set>

#ifdef _WIN32
#define SHUT_RDWR SD_BOTH
#define close closesocket
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

const char kLoopback[] = "127.0.0.1";
const char kPath[] = "/metrics";

// Set on the accepting thread while it closes a connection past the bound.
thread_local bool closingAtOnce = false;

// Up to kConnectionsAtOnce connections, each on a thread of its own, so none waits for another;
// one more is closed at once rather than kept waiting.
class BoundedConnections : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> connection) override
    {
        if (open_ >= MetricsEndpoint::kConnectionsAtOnce) {
            closingAtOnce = true;
            connection();
            closingAtOnce = false;
            return;
        }
        ++open_;
        pool_.enqueue([this, connection = std::move(connection)] {
            connection();
            --open_;
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    std::atomic<int> open_{0};
    httplib::ThreadPool pool_{std::size_t(MetricsEndpoint::kConnectionsAtOnce)};
};

}  // namespace

// httplib's server with connections of our own: each bounded in time and size, and every one ended
// at once by a stop, so that the program's exit waits for no client.
class MetricsServer : public httplib::Server {
public:
    MetricsServer()
    {
        new_task_queue = [] { return new BoundedConnections; };
        set_payload_max_length(ScrapeConnection::kLongestRequest);
    }

    // Safe before the accept loop has started too.
    void stopServing()
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const socket_t socket : open_)
            ::shutdown(socket, SHUT_RDWR);
        // The accept loop sees its socket fail and ends.
        ::shutdown(svr_sock_, SHUT_RDWR);
    }

private:
    bool process_and_close_socket(socket_t socket) override
    {
        bool answered = false;
        if (admit(socket)) {
            ScrapeConnection connection(socket, MetricsEndpoint::kReadLimit, MetricsEndpoint::kWriteLimit);
            bool closedByClient = false;
            answered = process_request(connection, true, closedByClient, nullptr);
            const std::lock_guard lock(mutex_);
            open_.erase(socket);
        }
        // Only now, out of open_: a stop never shuts down a number the system has given out again.
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return answered;
    }

    bool admit(socket_t socket)
    {
        if (closingAtOnce)
            return false;
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        open_.insert(socket);
        return true;
    }

    std::mutex mutex_;
    std::set<socket_t> open_;
    bool stopping_ = false;
};

std::optional<ListenAddress> parseListenAddress(const QString &text)
{
    // A host without brackets may hold no colon, so "::1:9000" is refused while "[::1]:9000" gives
    // host "::1" and port 9000.
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Five digits at most, so toInt() cannot overflow; 99999 gets this far and fails the range
    // check, while 0 passes.
    const int port = match.captured(2).toInt();
    if (port > 65535)
        return std::nullopt;
    QString host = match.captured(1);
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    return ListenAddress{host.isEmpty() ? QString::fromLatin1(kLoopback) : host, port};
}

MetricsEndpoint::MetricsEndpoint() : server_(std::make_unique<MetricsServer>())
{
    // The answer is one small write; Nagle's wait for an acknowledgement would add tens of milliseconds.
    server_->set_tcp_nodelay(true);
    server_->Get(kPath, [this](const httplib::Request &, httplib::Response &response) {
        QByteArray text;
        {
            const std::lock_guard lock(mutex_);
            text = text_;
        }
        response.set_content(text.toStdString(), kMetricsContentType);
    });
}

MetricsEndpoint::~MetricsEndpoint()
{
    server_->stopServing();
    if (thread_.joinable())
        thread_.join();
}

bool MetricsEndpoint::listen(const ListenAddress &address, QString *problem)
{
    const std::string host = address.host.toStdString();
    // Port 0 lets the system choose, and the chosen number goes straight into port_; a fixed port
    // is stored only once its bind has worked.
    const bool bound = address.port == 0 ? (port_ = server_->bind_to_any_port(host)) > 0
                                         : server_->bind_to_port(host, address.port);
    if (!bound) {
        if (problem)
            *problem = QStringLiteral("cannot listen on %1:%2").arg(address.host).arg(address.port);
        return false;
    }
    if (address.port != 0)
        port_ = address.port;
    // The address is already bound here, so a failure has been reported before any thread exists.
    // thread_ must not be running yet: assigning over a joinable std::thread ends the program.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void MetricsEndpoint::publish(const QByteArray &text)
{
    const std::lock_guard lock(mutex_);
    text_ = text;
}
