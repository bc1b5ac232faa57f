// Upload speed of the quelvar-flash program, run as a process, against a plain single-threaded
// upload in this process, both to the same simulated adapter answering at once on a
// pseudo-terminal. The program's own figure comes from its finish event (the transfer alone);
// the wall time adds the start and end of the process.
#include "adapter_process.h"
#include "bench_image.h"
#include "plain_upload.h"
#include "support/json_lines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 5;

struct Speed {
    double transferPackets = 0;  // a second, by the transfer's own clock
    double wallPackets = 0;      // a second, by this program's clock
};

Speed inProcessUpload(const QString &port, const QString &imagePath)
{
    const PlainUpload upload = plainUpload(port, imagePath);
    const double perSecond = upload.packets / upload.seconds;
    return {perSecond, perSecond};
}

Speed programUpload(const QString &port, const QString &imagePath, const QString &folder)
{
    QProcess flash;
    flash.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    flash.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quelvar-flash"),
                {"upload", "--json", "--port", port, "--file", imagePath});
    if (!flash.waitForFinished(120000) || flash.exitCode() != 0)
        qFatal("quelvar-flash upload failed: %s", flash.readAllStandardError().constData());
    const double wallSeconds = clock.nsecsElapsed() / 1e9;
    const Json finish = jsonLines(flash.readAllStandardOutput()).last();
    const double packets = finish["accepted"].get<double>();
    return {packets / finish["seconds"].get<double>(), packets / wallSeconds};
}

// Rounds alternate between the two, so that a busy moment on the machine weighs on both alike;
// the best round of each counts.
void keepBest(Speed &top, const Speed &speed)
{
    top.transferPackets = std::max(top.transferPackets, speed.transferPackets);
    top.wallPackets = std::max(top.wallPackets, speed.wallPackets);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AdapterProcess adapter;
    const QString port = adapter.port();
    QTemporaryDir folder;
    const QString imagePath = folder.filePath(QStringLiteral("upfile.bin"));

    std::printf("%-10s %16s %20s %20s %8s\n", "image", "plain packets/s", "program packets/s", "program wall pk/s",
                "ratio");
    for (const int size : {128 * 1024, 1024 * 1024}) {
        writeBenchImage(imagePath, size);
        Speed plain;
        Speed program;
        for (int round = 0; round < kRounds; ++round) {
            keepBest(plain, inProcessUpload(port, imagePath));
            keepBest(program, programUpload(port, imagePath, folder.path()));
            adapter.dropOutput();
        }
        std::printf("%-10s %16.0f %20.0f %20.0f %8.2f\n", qPrintable(QStringLiteral("%1 KiB").arg(size / 1024)),
                    plain.transferPackets, program.transferPackets, program.wallPackets,
                    program.transferPackets / plain.transferPackets);
    }
    return 0;
}
