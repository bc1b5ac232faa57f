// CPU share of the host while it offers the start command to an adapter that stays silent.
#include "adapter-sim/simulated_adapter.h"
#include "device/thread_upload.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <QThread>
#include <thread>

// Runs an upload on a thread of its own against a simulated adapter that stays silent, and sets
// the CPU time spent over ten seconds against the wall time.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr auto kWatched = std::chrono::seconds(10);
    AdapterOptions options;
    options.silent = true;
    SimulatedAdapter adapter(options);
    QTemporaryDir folder;
    const QString imagePath = folder.filePath(QStringLiteral("upfile.bin"));
    QFile file(imagePath);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, '\x42'));
    file.close();

    ThreadUpload worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The lambda calls run() directly, so it executes on this thread. It uses worker by reference,
    // hence the wait before main leaves.
    QThread *transfer = QThread::create([&] { worker.run(); });
    transfer->start();
    std::this_thread::sleep_for(kWatched);
    // Both readings come before requestStop, so ending the transfer is not counted; 0.05 s over 10
    // s prints as 0.50%.
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = wall.nsecsElapsed() / 1e9;
    worker.requestStop();
    transfer->wait();
    delete transfer;
    std::printf("silent handshake: %.1f s watched, %.3f s CPU, %.2f%% of a core, %d start commands\n", seconds, cpu,
                100.0 * cpu / seconds, adapter.startCommandCount());
    return 0;
}
