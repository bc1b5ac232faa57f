// Fills a local PostgreSQL (started here) with 1,000,000 unit records across 20 stations and 90 days,
// serves the board from it, and times every API call for a day, a week and one station's week, first
// without the board's indexes and then with them, and the page's time to its figures in headless
// Chromium. Prints the figures.
#include "board/board_server.h"
#include "support/line_servers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kStations = 20;
constexpr int kDays = 90;
constexpr int kRequests = 40;
// Without the indexes some calls take seconds: fewer requests tell as much.
constexpr int kRequestsWithoutIndexes = 5;
constexpr int kPageLoads = 5;
// Long enough for the page's first figures on any machine; the page says when they stood.
constexpr int kPageWaitMs = 4000;

// The board's own block at the end of the schema file, found by its comment.
const char kBoardIndexesMark[] = "-- The board's queries";

QString sourceFile(const char *path)
{
    QFile file(QStringLiteral(QUELVAR_SOURCE_DIR "/") + QLatin1String(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every row a finished attempt at one of 20 stations, newest first along g; one attempt in 29 fails
// "differs", one in 53 "no answer", one in 97 "port lost", one in 71 is stopped; a unit whose first
// attempt failed is tried again 20 rows later at the same station. Shifts are eight hours a station.
QString fillStatement()
{
    return QStringLiteral(
               "INSERT INTO unit_records (id, station, program, version, finished_at, seconds, port, serial_number,"
               " manufacturer, product, location, label, type, firmware, sha256, result, reason, verified, name,"
               " accepted, refused, attempt, unit, shift, started_at, wait_seconds, transfer_seconds, operator,"
               " work_order)"
               " SELECT gen_random_uuid(), station, 'quelvar-station', '4.8', finished_at, 7.5, '/dev/ttyUSB' || (g %% 8),"
               " 'SN' || k, 'FTDI', 'FT232R', '1-2', 'L' || k, 'ccs->gbt', 'ccs-gbt 2.1', repeat('c', 64), result,"
               " 'words', 'yes', 'ccs-gbt 2.1', 100, 0, CASE WHEN k = g THEN 1 ELSE 2 END, 'label:L' || k,"
               " md5(station || floor(extract(epoch FROM finished_at) / 28800))::uuid, finished_at - interval '8 s',"
               " 1.5, 6.0, 'Operator ' || (g %% 3), 'WO-' || (g / 50000)"
               " FROM (SELECT g, 'station-' || (g %% %2 + 1) AS station,"
               "  now() - g * interval '%3 days' / %1 AS finished_at,"
               "  CASE WHEN (g + %2) %% 29 = 0 THEN g + %2 ELSE g END AS k,"
               "  CASE WHEN g %% 29 = 0 THEN 'differs' WHEN g %% 53 = 0 THEN 'no answer'"
               "   WHEN g %% 97 = 0 THEN 'port lost' WHEN g %% 71 = 0 THEN 'stopped' ELSE 'passed' END AS result"
               "  FROM generate_series(1, %1) g) rows")
        .arg(kRows)
        .arg(kStations)
        .arg(kDays)
        .replace(QStringLiteral("%%"), QStringLiteral("%"));
}

struct Timing {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Timing timed(httplib::Client &client, const std::vector<std::string> &paths, int requests, bool *ok)
{
    std::vector<double> times;
    for (int n = 0; n < requests; ++n) {
        QElapsedTimer timer;
        timer.start();
        const auto reply = client.Get(paths[std::size_t(n) % paths.size()]);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "%s: %d %s\n", paths[0].c_str(), reply ? reply->status : 0,
                         reply ? reply->body.c_str() : "no answer");
            *ok = false;
        }
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::size_t(double(times.size() - 1) * 0.99)], times.back()};
}

std::string encoded(const QDateTime &time)
{
    return QUrl::toPercentEncoding(time.toUTC().toString(Qt::ISODateWithMs)).toStdString();
}

void measureApi(int port, int requests, const char *title, bool *ok)
{
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(60, 0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::string week = "from=" + encoded(now.addDays(-7)) + "&to=" + encoded(now);
    const std::vector<std::pair<const char *, std::string>> spans{
        {"day", ""}, {"week", week}, {"station week", week + "&station=station-7"}};
    std::printf("%s\n", title);
    std::printf("  %-16s %-13s %9s %9s %9s\n", "call", "span", "p50 ms", "p99 ms", "max ms");
    for (const char *call : {"summary", "hourly", "reasons", "failed", "export.csv"}) {
        for (const auto &[name, query] : spans) {
            const Timing timing = timed(client, {std::string("/api/") + call + "?" + query}, requests, ok);
            std::printf("  %-16s %-13s %9.1f %9.1f %9.1f\n", call, name, timing.p50, timing.p99, timing.max);
        }
    }
    const Timing stations = timed(client, {"/api/stations"}, requests, ok);
    std::printf("  %-16s %-13s %9.1f %9.1f %9.1f\n", "stations", "now", stations.p50, stations.p99, stations.max);
    for (const char *field : {"L", "SN", "label:L"}) {
        std::vector<std::string> paths;
        for (int n = 0; n < kRequests; ++n)
            paths.push_back("/api/units?q=" + std::string(field) + std::to_string(1 + (n * 24989) % kRows));
        const Timing units = timed(client, paths, requests, ok);
        std::printf("  %-16s %-13s %9.1f %9.1f %9.1f\n", "units", field, units.p50, units.p99, units.max);
    }
}

// Chromium driven through its DevTools protocol on a pipe (fds 3 and 4, messages ended by a NUL).
class DevToolsBrowser {
public:
    bool start(const QString &program, const QString &profile)
    {
        int toBrowser[2];
        int fromBrowser[2];
        if (::pipe(toBrowser) != 0 || ::pipe(fromBrowser) != 0)
            return false;
        std::vector<std::string> arguments{program.toStdString(), "--headless", "--disable-gpu", "--no-first-run",
                                           "--remote-debugging-pipe", "--window-size=1920,1080",
                                           "--user-data-dir=" + profile.toStdString()};
        if (::geteuid() == 0)
            arguments.push_back("--no-sandbox");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toBrowser[0], 3);
            ::dup2(fromBrowser[1], 4);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            std::vector<char *> argv;
            for (std::string &argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        write_ = toBrowser[1];
        read_ = fromBrowser[0];
        return pid_ > 0;
    }

    ~DevToolsBrowser()
    {
        if (pid_ > 0) {
            call("Browser.close", nlohmann::json::object());
            ::close(write_);
            ::close(read_);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The result of one command; null when the browser did not answer it.
    nlohmann::json call(const std::string &method, const nlohmann::json &parameters, const std::string &session = {})
    {
        nlohmann::json message{{"id", ++id_}, {"method", method}, {"params", parameters}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string text = message.dump() + '\0';
        if (::write(write_, text.data(), text.size()) != ssize_t(text.size()))
            return nullptr;
        for (;;) {
            const std::size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                const auto answer = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                if (answer.is_object() && answer.value("id", 0) == id_)
                    return answer.value("result", nlohmann::json());
                continue;
            }
            pollfd entry{read_, POLLIN, 0};
            char chunk[65536];
            if (::poll(&entry, 1, kAnswerMs) <= 0)
                return nullptr;
            const ssize_t got = ::read(read_, chunk, sizeof(chunk));
            if (got <= 0)
                return nullptr;
            buffer_.append(chunk, std::size_t(got));
        }
    }

private:
    static constexpr int kAnswerMs = 30000;
    pid_t pid_ = -1;
    int write_ = -1;
    int read_ = -1;
    int id_ = 0;
    std::string buffer_;
};

// The page's own note of how long after it was asked for its first figures stood on it, read from a
// headless browser a fixed while after it opened the page.
bool measurePage(int port)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        return std::fprintf(stderr, "chromium is not installed: no page figure\n"), true;
    std::vector<int> times;
    for (int n = 0; n < kPageLoads; ++n) {
        QTemporaryDir profile;
        DevToolsBrowser browser;
        if (!browser.start(chromium, profile.path()))
            return std::fprintf(stderr, "cannot start chromium\n"), false;
        const auto target = browser.call("Target.createTarget",
                                         {{"url", QStringLiteral("http://127.0.0.1:%1/").arg(port).toStdString()}});
        const auto attached = browser.call("Target.attachToTarget",
                                           {{"targetId", target.value("targetId", "")}, {"flatten", true}});
        std::this_thread::sleep_for(std::chrono::milliseconds(kPageWaitMs));
        const auto shown = browser.call("Runtime.evaluate",
                                        {{"expression", "document.body.dataset.shownMs || ''"}, {"returnByValue", true}},
                                        attached.value("sessionId", ""));
        const std::string value = shown.is_object() ? shown["result"].value("value", "") : "";
        if (value.empty())
            return std::fprintf(stderr, "the page showed no figures within %d ms\n", kPageWaitMs), false;
        times.push_back(std::stoi(value));
    }
    std::sort(times.begin(), times.end());
    std::printf("page: figures shown %d ms after the page was asked for (median of %d loads in headless Chromium, "
                "1920x1080, a day's data; slowest %d ms)\n",
                times[times.size() / 2], kPageLoads, times.back());
    return true;
}

}  // namespace

int main()
{
    if (!TemporaryPostgres::available())
        return std::fprintf(stderr, "PostgreSQL is not installed\n"), 1;
    TemporaryPostgres postgres;
    if (!postgres.create() || !postgres.start())
        return std::fprintf(stderr, "%s\n", qPrintable(postgres.problem())), 1;
    qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
    const QString schema = sourceFile("deploy/postgresql/unit_records.sql");
    const int boardBlock = schema.indexOf(QLatin1String(kBoardIndexesMark));
    if (boardBlock < 0)
        return std::fprintf(stderr, "the schema file has no block for the board's indexes\n"), 1;
    postgres.query(schema.left(boardBlock));

    QElapsedTimer fill;
    fill.start();
    postgres.query(fillStatement());
    postgres.query(QStringLiteral("VACUUM ANALYZE unit_records"));
    const QString rows = postgres.query(QStringLiteral("SELECT count(*) FROM unit_records")).value(0).value(0);
    std::printf("filled %s rows (%d stations, %d days) in %.1f s\n", qPrintable(rows), kStations, kDays,
                double(fill.elapsed()) / 1000);

    RecordsReader reader(postgres.url());
    BoardServer server(reader, BoardSettings{10, 60, systemChartJs()});
    QString problem;
    if (!server.bind({QStringLiteral("127.0.0.1"), 0}, &problem))
        return std::fprintf(stderr, "%s\n", qPrintable(problem)), 1;
    std::thread serving([&server] { server.serve(); });

    // Without the indexes a call may run into the board's statement limit: that is a figure too.
    bool unused = true;
    measureApi(server.port(), kRequestsWithoutIndexes, "without the board's indexes:", &unused);
    postgres.query(schema.mid(boardBlock));
    postgres.query(QStringLiteral("VACUUM ANALYZE unit_records"));
    bool ok = true;
    measureApi(server.port(), kRequests, "with the board's indexes:", &ok);
    ok = measurePage(server.port()) && ok;
    server.stop();
    serving.join();
    return ok ? 0 : 1;
}
