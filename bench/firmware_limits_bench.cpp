// One firmware-server on loopback (plain HTTP, its default options) against clients that try to starve or swell
// it: the latency of a normal catalogue request while 16 and 200 clients each hold a connection open sending a
// byte a second (of a header line, or of a chunked body), and while 16 and 200 clients ask for a 15 MiB image and
// never read it; the server's peak memory while 200 clients download that image at once, and while one client
// sends a 400 MiB chunked body. Bounded: a fixed number of requests per row, every row and wait with a limit.
// Then the time a SIGTERM takes to end it with 200 slow clients connected. `firmware_limits_bench [PROGRAM]`
// measures another build of the server.
#include "bench_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSlowClientRows[] = {16, 200};
constexpr int kNormalRequests = 200;
constexpr std::chrono::milliseconds kNormalRequestEvery{50};
constexpr std::chrono::seconds kByteEvery{1};
constexpr std::chrono::seconds kSettle{1};
constexpr std::chrono::seconds kRequestLimit{30};
constexpr std::chrono::seconds kRowLimit{60};
constexpr int kSlowClientsAtStop = 200;
constexpr int kDownloaders = 200;
constexpr qint64 kLargeImageSize = 15 * 1024 * 1024;
constexpr std::chrono::seconds kStartLimit{10};
constexpr std::chrono::milliseconds kStartRetry{50};

const std::string kListRequest = "POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nname=3";
const std::string kSlowStart = "POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
const std::string kChunkedStart = "POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\n";
// Zeros are a chunk size still being written, as far as the server can tell.
constexpr char kChunkedDribble[] = "0";
constexpr char kHeaderDribble[] = "x";
constexpr int kNeverReadingRows[] = {16, 200};
// A never-reading client's own receive buffer; the image fills it and the server's send buffer, then waits.
constexpr int kNeverReadingBuffer = 64 * 1024;
constexpr long long kChunkedBodySize = 400LL * 1024 * 1024;
constexpr std::size_t kChunkSize = 16 * 1024;
const std::string kDownloadRequest =
    "GET /gets_sk?type=3&device=None&name=large HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

void fail(const char *message)
{
    std::fprintf(stderr, "firmware_limits_bench: %s\n", message);
    std::exit(1);
}

int freePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// A connected socket with send and receive limits, or -1.
int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{kRequestLimit.count(), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &bytes)
{
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Sends `request` on a new connection and reads the reply to its end: the reply's size, -1 on failure.
long long exchange(int port, const std::string &request, std::string *replyStart = nullptr)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    long long size = -1;
    if (sendAll(fd, request)) {
        char buffer[64 * 1024];
        size = 0;
        for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) != 0; size += got) {
            if (got < 0) {
                size = -1;
                break;
            }
            if (replyStart && replyStart->empty())
                replyStart->assign(buffer, std::size_t(std::min<ssize_t>(got, 12)));
        }
    }
    close(fd);
    return size;
}

// `count` connections that send the start of a request and then `byte` once a second, never finishing; one the
// server cuts off is opened again at the next second, as a client bent on holding the server would.
class SlowClients {
public:
    SlowClients(int port, int count, std::string start = kSlowStart, std::string byte = kHeaderDribble)
        : port_(port)
        , start_(std::move(start))
        , byte_(std::move(byte))
        , fds_(std::size_t(count), -1)
        , thread_([this] { run(); })
    {
    }
    ~SlowClients()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
        for (const int fd : fds_)
            if (fd >= 0)
                close(fd);
    }

    int cutOff() const { return cutOff_; }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(lock_);
        do {
            for (int &fd : fds_) {
                if (fd >= 0 && (!sendAll(fd, byte_) || answered(fd))) {
                    close(fd);
                    fd = -1;
                    ++cutOff_;
                }
                if (fd < 0) {
                    fd = connectTo(port_);
                    if (fd >= 0 && !sendAll(fd, start_)) {
                        close(fd);
                        fd = -1;
                    }
                }
            }
        } while (!stopped_.wait_for(hold, kByteEvery, [this] { return stop_; }));
    }

    static bool answered(int fd)
    {
        pollfd entry{fd, POLLIN, 0};
        return poll(&entry, 1, 0) > 0;
    }

    int port_;
    std::string start_;
    std::string byte_;
    std::vector<int> fds_;
    std::atomic<int> cutOff_{0};
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

// `count` connections that each ask for the large image and never read a byte of it.
class NeverReadingClients {
public:
    NeverReadingClients(int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kNeverReadingBuffer, sizeof(kNeverReadingBuffer));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(port));
            if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
                || !sendAll(fd, kDownloadRequest))
                fail("a never-reading client could not send its request");
            fds_.push_back(fd);
        }
    }
    ~NeverReadingClients()
    {
        for (const int fd : fds_)
            close(fd);
    }
    NeverReadingClients(const NeverReadingClients &) = delete;
    NeverReadingClients &operator=(const NeverReadingClients &) = delete;

private:
    std::vector<int> fds_;
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

long statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Normal requests at a steady pace while a load holds the server, then one row of the table; `cutOff` says
// how many of the load's connections the server ended meanwhile.
void normalRequestRow(int port, const char *what, int clients, const std::function<std::string()> &cutOff)
{
    std::this_thread::sleep_for(kSettle);
    std::vector<double> latenciesMs;
    int failed = 0;
    Clock::time_point next = Clock::now();
    const Clock::time_point rowEnd = next + kRowLimit;
    for (int i = 0; i < kNormalRequests && Clock::now() < rowEnd; ++i) {
        std::this_thread::sleep_until(next);
        next += kNormalRequestEvery;
        const Clock::time_point start = Clock::now();
        std::string replyStart;
        const bool ok = exchange(port, kListRequest, &replyStart) > 0 && replyStart.rfind("HTTP/1.1 200", 0) == 0;
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        failed += ok ? 0 : 1;
    }
    std::printf("| %d %s | %zu | %.1f ms | %.1f ms | %.1f ms | %d | %s |\n", clients, what, latenciesMs.size(),
                percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.99),
                *std::max_element(latenciesMs.begin(), latenciesMs.end()), failed, cutOff().c_str());
    std::fflush(stdout);
}

void slowClientRow(int port, int slowClients, const char *what, const std::string &start, const std::string &byte)
{
    const SlowClients slow(port, slowClients, start, byte);
    normalRequestRow(port, what, slowClients, [&slow] { return std::to_string(slow.cutOff()); });
}

void neverReadingRow(int port, int clients)
{
    const NeverReadingClients neverReading(port, clients);
    normalRequestRow(port, "clients never reading 15 MiB", clients, [] { return std::string("-"); });
}

// Resets the process's peak memory, so that VmHWM afterwards is the peak of what follows.
long resetPeak(qint64 pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        fail("cannot reset the server's peak memory");
    return statusKiB(pid, "VmRSS:");
}

// One client sends a 400 MiB chunked body as fast as the server takes it; reads the reply when sending fails.
void chunkedBodyRow(int port, qint64 serverPid)
{
    const long idleKiB = resetPeak(serverPid);
    const int fd = connectTo(port);
    if (fd < 0 || !sendAll(fd, kChunkedStart))
        fail("the chunked request could not start");
    char sizeLine[32];
    std::snprintf(sizeLine, sizeof(sizeLine), "%zx\r\n", kChunkSize);
    const std::string chunk = sizeLine + std::string(kChunkSize, 'p') + "\r\n";
    long long sent = 0;
    while (sent < kChunkedBodySize && sendAll(fd, chunk))
        sent += static_cast<long long>(kChunkSize);
    std::string replyStart;
    char buffer[256];
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got > 0)
        replyStart.assign(buffer, std::size_t(std::min<ssize_t>(got, 12)));
    close(fd);
    const long peakKiB = statusKiB(serverPid, "VmHWM:");
    std::printf("| one 400 MiB chunked body | %.1f MiB sent before the server closed | reply %s | idle %.1f MB | "
                "peak %.1f MB | %.1f MB above idle |\n",
                double(sent) / (1024.0 * 1024.0), replyStart.empty() ? "none" : replyStart.c_str(), idleKiB / 1024.0,
                peakKiB / 1024.0, (peakKiB - idleKiB) / 1024.0);
    std::fflush(stdout);
}

void downloadRow(int port, qint64 serverPid)
{
    // One download first, so the file's tag is known and idle means idle after serving.
    if (exchange(port, kDownloadRequest) < kLargeImageSize)
        fail("the image download failed");
    const long idleKiB = resetPeak(serverPid);

    std::atomic<int> complete{0};
    std::vector<std::thread> downloaders;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kDownloaders; ++i)
        downloaders.emplace_back([port, &complete] {
            if (exchange(port, kDownloadRequest) > kLargeImageSize)
                ++complete;
        });
    for (std::thread &downloader : downloaders)
        downloader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peakKiB = statusKiB(serverPid, "VmHWM:");
    std::printf("| %d clients download 15 MiB | %d complete | %.1f s | idle %.1f MB | peak %.1f MB | "
                "%.1f MB above idle |\n",
                kDownloaders, complete.load(), seconds, idleKiB / 1024.0, peakKiB / 1024.0,
                (peakKiB - idleKiB) / 1024.0);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("catalogue"));
    QDir(folder.path()).mkpath(QStringLiteral("catalogue/3"));
    writeBenchImage(root + QStringLiteral("/3/large.bin"), kLargeImageSize);
    writeBenchImage(root + QStringLiteral("/3/small.bin"), 4096);

    const int port = freePort();
    QProcess server;
    // Its log would fill a pipe nobody reads.
    server.setStandardOutputFile(QProcess::nullDevice());
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FIRMWARE_SERVER_PROGRAM);
    server.start(program, {"--root", root, "--port", QString::number(port)});
    const Clock::time_point startLimit = Clock::now() + kStartLimit;
    int probe = -1;
    while ((probe = connectTo(port)) < 0) {
        if (Clock::now() > startLimit)
            fail("firmware-server did not start");
        std::this_thread::sleep_for(kStartRetry);
    }
    close(probe);

    std::printf("| load | normal requests | p50 | p99 | longest | failed | slow connections cut off |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const int slowClients : kSlowClientRows)
        slowClientRow(port, slowClients, "slow clients", kSlowStart, kHeaderDribble);
    slowClientRow(port, kSlowClientRows[0], "chunked dribblers", kChunkedStart, kChunkedDribble);
    // The image's entity tag is computed by its first requests; these rows measure clients that hold replies.
    if (exchange(port, kDownloadRequest) < kLargeImageSize)
        fail("the image download failed");
    for (const int clients : kNeverReadingRows)
        neverReadingRow(port, clients);
    std::printf("\n");
    downloadRow(port, server.processId());
    chunkedBodyRow(port, server.processId());

    SlowClients slow(port, kSlowClientsAtStop);
    std::this_thread::sleep_for(kSettle);
    const Clock::time_point stopStart = Clock::now();
    server.terminate();
    const bool ended = server.waitForFinished(int(std::chrono::milliseconds(kRequestLimit).count()));
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - stopStart).count();
    if (!ended)
        server.kill();
    std::printf("\nSIGTERM with %d slow clients connected: %s after %.1f s, exit status %d\n", kSlowClientsAtStop,
                ended ? "ended" : "killed", stopSeconds, ended ? server.exitCode() : -1);
    return 0;
}
