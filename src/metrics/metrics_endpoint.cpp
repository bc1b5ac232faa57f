/*
 * Runs a small HTTP server that answers from text_, which publish() replaces and the handler
 * copies, both under mutex_. The constructor sets the limits and the route, listen() binds on the
 * caller's thread and then starts the serving thread, and the destructor ends it.
 */
#include "metrics/metrics_endpoint.h"

#include "metrics/metrics_text.h"

#include <QRegularExpression>
#include <httplib.h>

namespace {

const char kLoopback[] = "127.0.0.1";
const char kPath[] = "/metrics";
// A scraper that stalls is dropped after this long; Prometheus itself asks every few seconds.
constexpr int kReadLimitSeconds = 5;
constexpr int kWriteLimitSeconds = 5;

}  // namespace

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

MetricsEndpoint::MetricsEndpoint() : server_(std::make_unique<httplib::Server>())
{
    // The answer is one small write; Nagle's wait for an acknowledgement would add tens of milliseconds.
    server_->set_tcp_nodelay(true);
    server_->set_read_timeout(kReadLimitSeconds, 0);
    server_->set_write_timeout(kWriteLimitSeconds, 0);
    server_->Get(kPath, [this](const httplib::Request &, httplib::Response &response) {
        QByteArray text;
        {
            // Held only for the copy, so publish() never waits for a response to be built or sent.
            const std::lock_guard lock(mutex_);
            text = text_;
        }
        response.set_content(text.toStdString(), kMetricsContentType);
    });
}

MetricsEndpoint::~MetricsEndpoint()
{
    // Must come before the join, which would otherwise wait on a server still accepting. Without a
    // successful listen() there is no thread to join.
    server_->stop();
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
