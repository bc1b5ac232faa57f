#pragma once

#include "board/records_reader.h"
#include "metrics/metrics_endpoint.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

namespace httplib {
class Server;
}

struct BoardSettings {
    int quietAfterMinutes = 10;
    std::optional<int> targetPerHour;
    // Chart.js as the system holds it; empty: the page draws no charts.
    QByteArray chartJs;
};

// The page, its script and style, Chart.js and the JSON API, each request on one of httplib's threads.
class BoardServer {
public:
    BoardServer(RecordsReader &reader, BoardSettings settings);
    ~BoardServer();
    BoardServer(const BoardServer &) = delete;
    BoardServer &operator=(const BoardServer &) = delete;

    // Binds at once; false with `problem` when the address cannot be used.
    bool bind(const ListenAddress &address, QString *problem);
    // The port bound (useful after asking for port 0).
    int port() const { return port_; }
    // Serves until stop(), on the calling thread.
    void serve();
    void stop();

private:
    void route();

    RecordsReader &reader_;
    const BoardSettings settings_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
};

// Chart.js as Debian's libjs-chart.js installs it.
inline constexpr char kSystemChartJs[] = "/usr/share/javascript/chart.js/chart.min.js";

// The system's Chart.js; empty when it is not installed.
QByteArray systemChartJs();
