// Upload speed and memory against the simulated adapter on a pseudo-terminal, answering at once.
// The adapter runs as its own process so its records do not count towards the host's memory.
#include "adapter_process.h"
#include "bench_image.h"
#include "plain_upload.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Run {
    PlainUpload upload;
    long peakGrowthKiB = 0;
};

Run upload(const QString &port, const QString &imagePath, int size)
{
    // Only the worker's own copy may count towards the memory it needs.
    writeBenchImage(imagePath, size);

    resetPeakMemory();
    const long before = peakMemoryKiB();
    const PlainUpload upload = plainUpload(port, imagePath);
    return {upload, peakMemoryKiB() - before};
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AdapterProcess adapter;
    const QString port = adapter.port();
    QTemporaryDir folder;
    const QString imagePath = folder.filePath(QStringLiteral("upfile.bin"));

    std::printf("%-10s %12s %14s %18s %6s\n", "image", "packets/s", "turnaround us", "peak growth KiB", "code");
    for (const int size : {64 * 1024, 256 * 1024, 1024 * 1024, 4 * 1024 * 1024}) {
        const Run run = upload(port, imagePath, size);
        adapter.dropOutput();
        std::printf("%-10s %12.0f %14.1f %18ld %6d\n", qPrintable(QStringLiteral("%1 KiB").arg(size / 1024)),
                    run.upload.packets / run.upload.seconds, run.upload.seconds / run.upload.packets * 1e6,
                    run.peakGrowthKiB, run.upload.finishCode);
    }
    return 0;
}
