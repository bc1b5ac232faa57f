// The production-line window at work: 32 paced adapters plugged in at once against one (wall
// time from the first slot's start to the last slot's pass), the longest stall of the window's
// event loop while the 32 slots redraw, the CPU the station takes while they run, and the CPU
// share with sixteen finished slots on screen and nothing running. Offscreen, with the firmware
// server in this process; the paced adapters are adapter-sim processes of their own, so that
// their work does not count as the station's.
#include "adapter-sim/simulated_adapter.h"
#include "adapter_process.h"
#include "bench_image.h"
#include "loop_stall_probe.h"
#include "process_usage.h"
#include "station/station_window.h"
#include "support/catalogue_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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
    explicit Station(const QString &serverUrl)
    {
        StationOptions options;
        options.settings = {1, kFirmware, false};
        options.locked = true;
        options.serverUrl = serverUrl;
        Seams seams;
        seams.listPorts = [this] { return listed_; };
        window_ = std::make_unique<StationWindow>(std::move(seams), std::move(options));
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

// Paced adapter-sim processes plugged in at once: the run's figures.
Run pacedRun(const QString &serverUrl, int count)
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
    Station station(serverUrl);
    return station.plugIn(ports);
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
    std::printf("%d finished slots shown, watching, nothing running: %.1f s watched, %.3f s CPU, %.2f%% of a core%s\n",
                kIdleSlots, watched, idleCpu, 100.0 * idleCpu / watched, idleReady ? "" : "  (slots FAILED)");
    return 0;
}
