#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class MetricsServer;

struct ListenAddress {
    QString host;
    int port = 0;
};

// "PORT" (loopback), "HOST:PORT" or "[IPV6]:PORT"; nullopt when it is none of these.
std::optional<ListenAddress> parseListenAddress(const QString &text);

// Serves GET /metrics on threads of its own, answering with the last text published; it never
// calls into the program's other threads, so a slow scraper holds up nothing else. A connection
// has a few seconds for its request and as many for its reply, and only so many are served at
// once; one past them is closed at once.
class MetricsEndpoint {
public:
    static constexpr auto kReadLimit = std::chrono::seconds(3);
    static constexpr auto kWriteLimit = std::chrono::seconds(3);
    static constexpr int kConnectionsAtOnce = 32;

    MetricsEndpoint();
    // Ends every connection under way and waits for the threads, which then end at once.
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint &) = delete;
    MetricsEndpoint &operator=(const MetricsEndpoint &) = delete;

    // Binds at once and serves from then on; false with `problem` when the address cannot be used.
    bool listen(const ListenAddress &address, QString *problem = nullptr);
    // The port bound (useful after asking for port 0).
    int port() const { return port_; }
    void publish(const QByteArray &text);

private:
    std::unique_ptr<MetricsServer> server_;
    std::thread thread_;
    std::mutex mutex_;
    QByteArray text_;
    int port_ = 0;
};
