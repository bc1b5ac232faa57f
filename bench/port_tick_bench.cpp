// Cost of the window's port watcher: one tick, and the window's CPU share while it sits idle.
#include "bootloader/serial_monitor.h"
#include "device/serial_line.h"
#include "process_usage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {

double millisecondsPerCall(int calls, const std::function<void()> &call)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < calls; ++i)
        call();
    return clock.nsecsElapsed() / 1e6 / calls;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    constexpr int kCalls = 200;
    constexpr int kIdleMs = 10000;
    std::printf("system port listing: %.3f ms a call (%lld ports)\n",
                millisecondsPerCall(kCalls, [] { systemPortNames(); }), static_cast<long long>(systemPortNames().size()));

    // Nothing listens there: the catalogue fails at once and the window stays idle.
    SerialMonitor window({}, QStringLiteral("http://127.0.0.1:1"));
    std::printf("port watcher tick:   %.3f ms a tick\n", millisecondsPerCall(kCalls, [&] { window.changeCOM(); }));

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(kIdleMs, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("idle window:         %.3f%% of a core over %.1f s (ticks every %d ms)\n",
                100.0 * cpu / (wall.nsecsElapsed() / 1e9), wall.nsecsElapsed() / 1e9, window.timer->interval());
    return 0;
}
