#pragma once

#include <QString>

#include <httplib.h>

#include <thread>

// Runs `server` on 127.0.0.1, on `port` or else a free one, from construction until stop() or destruction.
class ServerThread {
public:
    explicit ServerThread(httplib::Server &server, int port = 0)
        : server_(server)
        , port_(bindTo(server, port))
        , thread_([this] { server_.listen_after_bind(); })
    {
        // stop() is lost on a server that has not entered its accept loop yet; one answered request proves it has.
        httplib::Client("127.0.0.1", port_).Get(kReadyProbePath);
    }
    ~ServerThread() { stop(); }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Returns once every request under way has been answered and logged.
    void stop()
    {
        if (!thread_.joinable())
            return;
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    static constexpr char kReadyProbePath[] = "/ready-probe";

private:
    static int bindTo(httplib::Server &server, int port)
    {
        if (port == 0)
            return server.bind_to_any_port("127.0.0.1");
        return server.bind_to_port("127.0.0.1", port) ? port : -1;
    }

    httplib::Server &server_;
    int port_;
    std::thread thread_;
};
