// The production-line window at work: eight paced adapters plugged in at once against one (wall
// time from the first slot's start to the last slot's pass), the longest stall of the window's
// event loop while the eight slots redraw, and the CPU share with sixteen finished slots on
// screen and nothing running. Offscreen, with the firmware server and the adapters in this process.
#include "adapter-sim/simulated_adapter.h"
#include "bench_image.h"
#include "loop_stall_probe.h"
#include "process_usage.h"
#include "station/station_window.h"
#include "support/catalogue_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kImageSize = 16 * 1024;
constexpr int kBusyPorts = 8;
constexpr int kIdleSlots = 16;
constexpr auto kIdleWatched = std::chrono::seconds(10);
constexpr auto kRunLimit = std::chrono::seconds(120);
constexpr auto kLoopProbeEvery = std::chrono::milliseconds(10);
const QString kFirmware = QStringLiteral("bench");

struct Run {
    double seconds = 0;
    double longestStallMs = 0;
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

    // Plugs the adapters in at once and runs until every slot has passed.
    Run plugIn(const std::vector<std::unique_ptr<SimulatedAdapter>> &adapters)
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
        for (const auto &adapter : adapters)
            listed_ << adapter->portPath();
        if (!QTest::qWaitFor([&] { return begun; }, 5000))
            return run;
        LoopStallProbe probe(kLoopProbeEvery);
        probe.start();
        run.allPassed = QTest::qWaitFor([&] { return passed() == before + int(adapters.size()); },
                                        int(std::chrono::milliseconds(kRunLimit).count()));
        run.seconds = wall.nsecsElapsed() / 1e9;
        run.longestStallMs = probe.longestStallMs();
        QObject::disconnect(started);
        return run;
    }

private:
    QStringList listed_;
    std::unique_ptr<StationWindow> window_;
};

std::vector<std::unique_ptr<SimulatedAdapter>> adapters(int count, const QByteArray &image, bool paced)
{
    AdapterOptions options;
    options.firmware = image;
    options.paced = paced;
    std::vector<std::unique_ptr<SimulatedAdapter>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::make_unique<SimulatedAdapter>(options));
    return made;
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

    Run one;
    Run eight;
    {
        Station station(server.url());
        one = station.plugIn(adapters(1, image, true));
    }
    {
        Station station(server.url());
        eight = station.plugIn(adapters(kBusyPorts, image, true));
    }

    double idleCpu = 0;
    double watched = 0;
    bool idleReady = false;
    {
        Station station(server.url());
        const auto plugged = adapters(kIdleSlots, image, false);
        idleReady = station.plugIn(plugged).allPassed;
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
    std::printf("%d adapters: %.2f s, %.3f x one%s\n", kBusyPorts, eight.seconds, eight.seconds / one.seconds,
                eight.allPassed ? "" : "  FAILED");
    std::printf("longest event-loop stall while %d slots redraw: %.1f ms\n", kBusyPorts, eight.longestStallMs);
    std::printf("%d finished slots shown, watching, nothing running: %.1f s watched, %.3f s CPU, %.2f%% of a core%s\n",
                kIdleSlots, watched, idleCpu, 100.0 * idleCpu / watched, idleReady ? "" : "  (slots FAILED)");
    return 0;
}
