// How long the window's event loop goes without a turn while an operation waits on a slow server
// or a silent port. A 10 ms timer stands for the event loop: its late firings are the stalls.
#include "adapter-sim/simulated_adapter.h"
#include "bootloader/serial_monitor.h"
#include "loop_stall_probe.h"
#include "support/catalogue_server.h"
#include "support/test_image.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr std::chrono::milliseconds kProbeEvery{10};
constexpr int kServerHoldMs = 5000;
constexpr int kGiveUpMs = 60000;

struct Stall {
    double longestMs = 0;
    double tookMs = 0;
};

// Runs the event loop until `done` holds, and returns its longest stall meanwhile.
Stall longestStallUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer took;
    LoopStallProbe probe(kProbeEvery);
    // The condition is tested only on timer turns, so the time taken can run slightly past the
    // moment it came true. Giving up returns figures in the usual way; a time of about 60 s is the
    // sign of it.
    QObject::connect(&probe.turns(), &QTimer::timeout, [&] {
        if (done() || took.elapsed() > kGiveUpMs)
            loop.quit();
    });
    // Started before the probe, because the handler above reads this clock.
    took.start();
    probe.start();
    loop.exec();
    return {probe.longestStallMs(), took.nsecsElapsed() / 1e6};
}

void holdServerFor(CatalogueServer &server, int ms)
{
    // Returns at once. The release comes from a timer on this thread, so it needs a turning event
    // loop, and the server must outlive it.
    server.hold();
    QTimer::singleShot(ms, [&server] { server.release(); });
}

void print(const char *what, const Stall &stall)
{
    std::printf("%-52s longest stall %6.1f ms (over %.1f s)\n", what, stall.longestMs, stall.tookMs / 1000);
}

}  // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());

    SimulatedAdapter adapter;
    AdapterOptions silentOptions;
    silentOptions.silent = true;
    SimulatedAdapter silent(silentOptions);
    CatalogueServer server;
    server.addImage(1, QStringLiteral("fw"), testImage(64 * 1024));
    server.setCurrent(1, QStringLiteral("fw"));

    QStringList ports{adapter.portPath()};
    Seams seams;
    // Captured by reference, so a port appended to the list later shows up in the window's next
    // listing.
    seams.listPorts = [&ports] { return ports; };

    // Held before the window exists, so that its first catalogue request already meets a server
    // that does not answer.
    holdServerFor(server, kServerHoldMs);
    QElapsedTimer building;
    building.start();
    auto window = std::make_unique<SerialMonitor>(seams, server.url());
    window->show();
    std::printf("%-52s %6.1f ms\n", "start-up, server holds 5 s: window shown after", building.nsecsElapsed() / 1e6);
    print("start-up until the catalogue arrives:", longestStallUntil([&] { return window->sketch_var->count() > 0; }));

    // Reads the window afresh on each call, so the same test serves both the update and the name
    // query.
    const auto idle = [&] { return !window->operationRunning(); };
    holdServerFor(server, kServerHoldMs);
    window->bootButton->click();
    print("update, server holds 5 s, 64 KiB image:", longestStallUntil(idle));

    window->portNames->addItem(silent.portPath());
    window->portNames->setCurrentText(silent.portPath());
    ports << silent.portPath();
    window->nameButton->click();
    print("name query, silent port:", longestStallUntil(idle));

    // Start commands from the earlier update are subtracted at the end, leaving those sent since
    // this point.
    const int startsBefore = adapter.startCommandCount();
    holdServerFor(server, kServerHoldMs);
    window->portNames->setCurrentText(adapter.portPath());
    window->bootButton->click();
    // Waits for a request to be held at the server, so that the close falls in the middle of it.
    // The stall figures are not needed.
    longestStallUntil([&] { return server.waiting() > 0; });
    QElapsedTimer closing;
    closing.start();
    window->close();
    // Destroying the window is part of the measured time. The server is released only after the
    // clock is read, so this release cannot shorten the close.
    window.reset();
    const double closedMs = closing.nsecsElapsed() / 1e6;
    server.release();
    // Had the upload started after the close, its start command would have reached the adapter by now.
    QThread::msleep(300);
    std::printf("%-52s %6.1f ms (start commands after the close: %d)\n", "close during a held download: all threads ended after",
                closedMs, adapter.startCommandCount() - startsBefore);
    return 0;
}
