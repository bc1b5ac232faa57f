// The production-line window at work: 32 paced adapters plugged in at once against one (wall
// time from the first slot's start to the last slot's pass), the longest stall of the window's
// event loop while the 32 slots redraw, the CPU the station takes while they run, and the CPU
// share with sixteen finished slots on screen and nothing running. Then the same 32 with records
// sent to a local PostgreSQL (started here from a temporary folder, its flushes on) and /metrics
// served and asked every 10 ms meanwhile: wall time, stall and the answer time; and how long
// keeping one record on disk (written, flushed, renamed) takes the station's record writer. Offscreen, with the
// firmware server in this process; the paced adapters are adapter-sim processes of their own, so
// that their work does not count as the station's.
#include "adapter-sim/simulated_adapter.h"
#include "adapter_process.h"
#include "bench_image.h"
#include "loop_stall_probe.h"
#include "process_usage.h"
#include "station/station_window.h"
#include "support/catalogue_server.h"
#include "support/line_servers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <httplib.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kImageSize = 16 * 1024;
constexpr int kBusyPorts = 32;
constexpr int kIdleSlots = 16;
constexpr auto kIdleWatched = std::chrono::seconds(10);
constexpr auto kRunLimit = std::chrono::seconds(120);
constexpr auto kLoopProbeEvery = std::chrono::milliseconds(10);
constexpr auto kDropOutputEvery = std::chrono::milliseconds(100);
const QString kFirmware = QStringLiteral("bench");
constexpr auto kScrapeEvery = std::chrono::milliseconds(10);
constexpr int kTimedRecords = 200;

struct Run {
    double seconds = 0;
    double longestStallMs = 0;
    // This process's CPU seconds over the run, all its threads together, and the window's
    // thread's share of them; the rest is the transfers' threads.
    double cpu = 0;
    double windowCpu = 0;
    bool allPassed = false;
};

// A station window on screen whose listed ports the bench controls.
class Station {
public:
    explicit Station(const QString &serverUrl, const LineOptions &line = {})
    {
        StationOptions options;
        options.settings = {1, kFirmware, false};
        options.locked = true;
        options.serverUrl = serverUrl;
        Seams seams;
        seams.listPorts = [this] { return listed_; };
        window_ = std::make_unique<StationWindow>(std::move(seams), std::move(options));
        QString problem;
        if (!controller().reportToLine(line, &problem))
            qFatal("cannot report to the line: %s", qPrintable(problem));
        window_->resize(1366, 768);
        window_->show();
        if (!QTest::qWaitFor([this] { return controller().state() == StationController::State::Watching; }, 30000))
            qFatal("the station did not start watching");
    }

    StationController &controller() { return window_->controller(); }

    int passed() const
    {
        const QList<SlotState> &states = window_->controller().slotStates();
        return int(std::count_if(states.begin(), states.end(), [](const SlotState &slot) { return slot.phase == SlotPhase::Passed; }));
    }

    // Plugs the adapters' ports in at once and runs until every slot has passed.
    Run plugIn(const QStringList &ports)
    {
        Run run;
        QElapsedTimer wall;
        bool begun = false;
        const QMetaObject::Connection started = QObject::connect(&controller(), &StationController::slotAdded, [&] {
            if (!begun)
                wall.start();
            begun = true;
        });
        const int before = passed();
        const double cpuBefore = cpuSeconds();
        const double windowCpuBefore = threadCpuSeconds();
        listed_ << ports;
        if (!QTest::qWaitFor([&] { return begun; }, 5000))
            return run;
        LoopStallProbe probe(kLoopProbeEvery);
        probe.start();
        run.allPassed = QTest::qWaitFor([&] { return passed() == before + int(ports.size()); },
                                        int(std::chrono::milliseconds(kRunLimit).count()));
        run.seconds = wall.nsecsElapsed() / 1e9;
        run.cpu = cpuSeconds() - cpuBefore;
        run.windowCpu = threadCpuSeconds() - windowCpuBefore;
        run.longestStallMs = probe.longestStallMs();
        QObject::disconnect(started);
        return run;
    }

private:
    QStringList listed_;
    std::unique_ptr<StationWindow> window_;
};

std::vector<std::unique_ptr<SimulatedAdapter>> adapters(int count, const QByteArray &image)
{
    AdapterOptions options;
    options.firmware = image;
    std::vector<std::unique_ptr<SimulatedAdapter>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::make_unique<SimulatedAdapter>(options));
    return made;
}

// Asks for /metrics on a thread of its own until stopped; the answer times in milliseconds.
class Scraper {
public:
    explicit Scraper(int port) : thread_([this, port] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        while (!stop_) {
            const auto begun = std::chrono::steady_clock::now();
            const auto reply = client.Get("/metrics");
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
            if (reply && reply->status == 200)
                times_.push_back(ms);
            std::this_thread::sleep_for(kScrapeEvery);
        }
    }) {}

    std::vector<double> stop()
    {
        stop_ = true;
        thread_.join();
        std::sort(times_.begin(), times_.end());
        return times_;
    }

private:
    std::atomic_bool stop_{false};
    std::vector<double> times_;
    std::thread thread_;
};

double percentile(const std::vector<double> &sorted, double share)
{
    return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, std::size_t(share * double(sorted.size())))];
}

// Paced adapter-sim processes plugged in at once: the run's figures. With a line, /metrics is
// asked every 10 ms while they run and the answer times come back in `scrapes`.
Run pacedRun(const QString &serverUrl, int count, const LineOptions &line = {}, std::vector<double> *scrapes = nullptr,
             const std::function<bool()> &recorded = {})
{
    std::vector<std::unique_ptr<AdapterProcess>> processes;
    QStringList ports;
    for (int i = 0; i < count; ++i) {
        processes.push_back(std::make_unique<AdapterProcess>(QStringList{QStringLiteral("--paced")}));
        ports << processes.back()->port();
    }
    QTimer drop;
    QObject::connect(&drop, &QTimer::timeout, [&processes] {
        for (const auto &process : processes)
            process->dropOutput();
    });
    drop.start(kDropOutputEvery);
    Station station(serverUrl, line);
    std::unique_ptr<Scraper> scraper;
    if (station.controller().metricsPort() > 0)
        scraper = std::make_unique<Scraper>(station.controller().metricsPort());
    const Run run = station.plugIn(ports);
    if (scraper && scrapes)
        *scrapes = scraper->stop();
    if (recorded && !QTest::qWaitFor(recorded, 30000))
        std::printf("not every record arrived within 30 s of the run\n");
    return run;
}

// Milliseconds one add() takes on the caller's thread, sorted: the file written, flushed and renamed.
std::vector<double> recordAddTimes(const QString &url)
{
    QTemporaryDir pending;
    RecordSender sender(url, pending.path());
    std::vector<double> times;
    for (int n = 0; n < kTimedRecords; ++n) {
        UnitRecordRow row = newUnitRecordRow();
        row.station = QStringLiteral("bench");
        row.result = kResultPassed;
        row.verified = kVerifiedNo;
        const auto begun = std::chrono::steady_clock::now();
        sender.add(row);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    const QByteArray image = testImage(kImageSize);
    CatalogueServer server;
    server.addImage(1, kFirmware, image);
    server.setCurrent(1, kFirmware);

    const Run one = pacedRun(server.url(), 1);
    const Run many = pacedRun(server.url(), kBusyPorts);

    TemporaryPostgres postgres;
    postgres.keepDurable();
    if (!postgres.create() || !postgres.start())
        qFatal("PostgreSQL did not start: %s", qPrintable(postgres.problem()));
    qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
    QTemporaryDir pending;
    std::vector<double> scrapes;
    const LineOptions line{postgres.url(), QStringLiteral("bench"), pending.path(),
                           ListenAddress{QStringLiteral("127.0.0.1"), 0}};
    const auto rows = [&postgres] {
        return postgres.query(QStringLiteral("SELECT count(*) FROM unit_records")).value(0).value(0).toInt();
    };
    const Run reporting = pacedRun(server.url(), kBusyPorts, line, &scrapes, [&] { return rows() == kBusyPorts; });
    const int recorded = rows();
    const std::vector<double> adds = recordAddTimes(postgres.url());

    double idleCpu = 0;
    double watched = 0;
    bool idleReady = false;
    {
        Station station(server.url());
        const auto plugged = adapters(kIdleSlots, image);
        QStringList ports;
        for (const auto &adapter : plugged)
            ports << adapter->portPath();
        idleReady = station.plugIn(ports).allPassed;
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(int(std::chrono::milliseconds(kIdleWatched).count()));
        idleCpu = cpuSeconds() - cpuBefore;
        watched = wall.nsecsElapsed() / 1e9;
    }

    std::printf("\n%d KiB image, paced adapters (2.6 ms a packet on the line), through quelvar-station's window:\n",
                kImageSize / 1024);
    std::printf("1 adapter:  %.2f s%s\n", one.seconds, one.allPassed ? "" : "  FAILED");
    std::printf("%d adapters: %.2f s, %.3f x one%s\n", kBusyPorts, many.seconds, many.seconds / one.seconds,
                many.allPassed ? "" : "  FAILED");
    std::printf("longest event-loop stall while %d slots redraw: %.1f ms\n", kBusyPorts, many.longestStallMs);
    std::printf("station's CPU while %d run: %.2f s over %.2f s, %.1f%% of a core\n", kBusyPorts, many.cpu,
                many.seconds, 100.0 * many.cpu / many.seconds);
    std::printf("  of which the window's thread %.1f%%, the transfers' threads %.1f%%\n",
                100.0 * many.windowCpu / many.seconds, 100.0 * (many.cpu - many.windowCpu) / many.seconds);
    std::printf("%d adapters with --records and --metrics: %.2f s, %.3f x without%s; longest stall %.1f ms; "
                "%d rows in the database\n",
                kBusyPorts, reporting.seconds, reporting.seconds / many.seconds, reporting.allPassed ? "" : "  FAILED",
                reporting.longestStallMs, recorded);
    std::printf("GET /metrics every %lld ms while %d run: %zu answers, median %.3f ms, 99th percentile %.3f ms, "
                "max %.3f ms\n",
                static_cast<long long>(kScrapeEvery.count()), kBusyPorts, scrapes.size(), percentile(scrapes, 0.5),
                percentile(scrapes, 0.99), scrapes.empty() ? -1 : scrapes.back());
    std::printf("keeping one record on disk (on the record writer's thread): median %.3f ms, max %.3f ms (%d records)\n",
                percentile(adds, 0.5), adds.back(), kTimedRecords);
    std::printf("%d finished slots shown, watching, nothing running: %.1f s watched, %.3f s CPU, %.2f%% of a core%s\n",
                kIdleSlots, watched, idleCpu, 100.0 * idleCpu / watched, idleReady ? "" : "  (slots FAILED)");
    return 0;
}
