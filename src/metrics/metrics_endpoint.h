#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib {
class Server;
}

struct ListenAddress {
    QString host;
    int port = 0;
};

// "PORT" (loopback), "HOST:PORT" or "[IPV6]:PORT"; nullopt when it is none of these.
std::optional<ListenAddress> parseListenAddress(const QString &text);

// Serves GET /metrics on a thread of its own, answering with the last text published; it never
// calls into the program's other threads, so a slow scraper holds up nothing else.
class MetricsEndpoint {
public:
    MetricsEndpoint();
    // Stops serving and waits for the thread.
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint &) = delete;
    MetricsEndpoint &operator=(const MetricsEndpoint &) = delete;

    // Binds at once and serves from then on; false with `problem` when the address cannot be used.
    bool listen(const ListenAddress &address, QString *problem = nullptr);
    // The port bound (useful after asking for port 0).
    int port() const { return port_; }
    void publish(const QByteArray &text);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    QByteArray text_;
    int port_ = 0;
};
