// Several adapters at once: the wall time of one image uploaded to 1, 4 and 8 adapters that answer
// at the pace of a real 115200-baud line, against one; and the CPU share while 8 silent adapters
// wait out their handshake. The adapters run in this process, each on its own pseudo-terminal.
#include "adapter-sim/simulated_adapter.h"
#include "bench_image.h"
#include "device/thread_upload.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kImageSize = 16 * 1024;
// One adapter comes first because main() divides each run's time by that of the first run.
constexpr int kPortCounts[] = {1, 4, 8};
constexpr int kSilentPorts = 8;
constexpr auto kSilentWatched = std::chrono::seconds(10);

// Adapters, and a worker on its own thread for each, started together.
// Stops and waits for the workers on destruction.
class Ports {
public:
    // Codes start at -1, so a worker that never reports a finish cannot pass for a success, which
    // uploadAtOnce() takes to be 0. Threads are only created here; start() launches them, which
    // keeps the building of the adapters out of the measured time.
    Ports(int count, const AdapterOptions &options, const QString &imagePath)
        : codes_(std::size_t(count), -1)
    {
        for (int i = 0; i < count; ++i) {
            adapters_.push_back(std::make_unique<SimulatedAdapter>(options));
            auto worker = std::make_unique<ThreadUpload>();
            worker->com_port = adapters_.back()->portPath();
            worker->imagePath = imagePath;
            // Called on the worker's thread, each into its own slot.
            QObject::connect(worker.get(), &ThreadUpload::finishSignal, [this, i](int code) { codes_[i] = code; });
            // The raw pointer stays valid after the next line, since moving a unique_ptr hands
            // over ownership without moving the worker itself.
            threads_.emplace_back(QThread::create([upload = worker.get()] { upload->run(); }));
            workers_.push_back(std::move(worker));
        }
    }

    void start()
    {
        for (const auto &thread : threads_)
            thread->start();
    }

    ~Ports()
    {
        // All workers are asked to stop before the first wait, so they can wind down together and
        // not one after another. The silent run in main() relies on this, as it never calls
        // waitForAll() itself.
        for (const auto &worker : workers_)
            worker->requestStop();
        waitForAll();
    }

    void waitForAll()
    {
        // wait() returns at once for a thread that has ended, so the destructor may repeat it
        // after an earlier call.
        for (const auto &thread : threads_)
            thread->wait();
    }

    // Read this only after waitForAll(): the workers write their slots without a lock.
    const std::vector<int> &codes() const { return codes_; }

    bool allReceived(const QByteArray &image) const
    {
        for (const auto &adapter : adapters_)
            if (adapter->receivedImage() != image || !adapter->endReceived())
                return false;
        return true;
    }

private:
    // Members are destroyed in reverse order, so the threads go before the workers they run, and
    // the adapters go last.
    std::vector<std::unique_ptr<SimulatedAdapter>> adapters_;
    std::vector<std::unique_ptr<ThreadUpload>> workers_;
    std::vector<std::unique_ptr<QThread>> threads_;
    std::vector<int> codes_;
};

struct Upload {
    int ports = 0;
    double seconds = 0;
    bool allSucceeded = false;
};

Upload uploadAtOnce(int ports, const QString &imagePath, const QByteArray &image)
{
    AdapterOptions paced;
    paced.paced = true;
    Ports running(ports, paced, imagePath);
    QElapsedTimer wall;
    wall.start();
    running.start();
    running.waitForAll();
    // Starts from the adapters' side, whole image and end received; the loop below also demands a
    // 0 from each worker.
    Upload upload{ports, wall.nsecsElapsed() / 1e9, running.allReceived(image)};
    for (const int code : running.codes())
        upload.allSucceeded = upload.allSucceeded && code == 0;
    return upload;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString imagePath = folder.filePath(QStringLiteral("upfile.bin"));
    const QByteArray image = writeBenchImage(imagePath, kImageSize);

    std::vector<Upload> uploads;
    for (const int ports : kPortCounts)
        uploads.push_back(uploadAtOnce(ports, imagePath, image));

    AdapterOptions silent;
    silent.silent = true;
    double cpu = 0;
    double watched = 0;
    {
        // Leaving this block stops the workers. CPU and wall time are read inside it, so the
        // stopping is not counted.
        Ports waiting(kSilentPorts, silent, imagePath);
        waiting.start();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::this_thread::sleep_for(kSilentWatched);
        cpu = cpuSeconds() - cpuBefore;
        watched = wall.nsecsElapsed() / 1e9;
    }

    std::printf("\n%d KiB image, paced adapters (2.6 ms a packet on the line):\n", kImageSize / 1024);
    std::printf("%-6s %8s %8s %s\n", "ports", "wall s", "vs one", "result");
    for (const Upload &upload : uploads)
        std::printf("%-6d %8.2f %8.3f %s\n", upload.ports, upload.seconds, upload.seconds / uploads.front().seconds,
                    upload.allSucceeded ? "all finished 0, images whole" : "FAILED");
    // The share is of one core, for the whole process: 0.05 s of CPU over 10 s prints as 0.50%.
    std::printf("%d silent adapters in their handshake: %.1f s watched, %.3f s CPU, %.2f%% of a core\n",
                kSilentPorts, watched, cpu, 100.0 * cpu / watched);
    return 0;
}
