// Upload speed and memory against the simulated adapter on a pseudo-terminal, answering at once.
// The adapter runs as its own process so its records do not count towards the host's memory.
#include "bench_image.h"
#include "process_usage.h"
#include "thread_upload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Run {
    int packets = 0;
    double seconds = 0;
    long peakGrowthKiB = 0;
    int finishCode = -1;
};

Run upload(const QString &port, const QString &imagePath, int size)
{
    // Only the worker's own copy may count towards the memory it needs.
    writeBenchImage(imagePath, size);

    ThreadUpload worker;
    worker.com_port = port;
    worker.imagePath = imagePath;
    Run run;
    QObject::connect(&worker, &ThreadUpload::progressSignal, [&](int accepted) { run.packets = accepted; });
    QObject::connect(&worker, &ThreadUpload::finishSignal, [&](int code) { run.finishCode = code; });
    resetPeakMemory();
    const long before = peakMemoryKiB();
    QElapsedTimer clock;
    clock.start();
    worker.run();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.peakGrowthKiB = peakMemoryKiB() - before;
    return run;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QProcess adapter;
    adapter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    adapter.start(QCoreApplication::applicationDirPath() + QStringLiteral("/adapter-sim"), {});
    if (!adapter.waitForReadyRead(5000)) {
        std::fprintf(stderr, "upload_bench: adapter-sim did not start\n");
        return 1;
    }
    const QString port = QString::fromUtf8(adapter.readLine().trimmed());
    QTemporaryDir folder;
    const QString imagePath = folder.filePath(QStringLiteral("upfile.bin"));

    std::printf("%-10s %12s %14s %18s %6s\n", "image", "packets/s", "turnaround us", "peak growth KiB", "code");
    for (const int size : {64 * 1024, 256 * 1024, 1024 * 1024, 4 * 1024 * 1024}) {
        const Run run = upload(port, imagePath, size);
        adapter.readAll();
        std::printf("%-10s %12.0f %14.1f %18ld %6d\n", qPrintable(QStringLiteral("%1 KiB").arg(size / 1024)),
                    run.packets / run.seconds, run.seconds / run.packets * 1e6, run.peakGrowthKiB, run.finishCode);
    }
    adapter.terminate();
    adapter.waitForFinished(3000);
    return 0;
}
