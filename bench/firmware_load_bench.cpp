// The firmware server under load on loopback: clients that each do what the window does for one update,
// against one firmware-server and against nginx (deploy/try-nginx) in front of two, both over HTTPS with a
// certificate made for the run. Bounded: a fixed number of updates per row, and a time limit.
#include "bench_image.h"
#include "update_load.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <future>

namespace {

// Measures two targets in turn over one small catalogue that main writes into a temporary folder
// with a throwaway certificate. Each target is started on port 0, so awaitLine has to find its
// address in its output before printRows can aim the load. printRows sends each entry of kRows
// through runWhileReading, which empties the server's output meanwhile. A set-up step that fails
// ends the program through fail, while failed requests are counted and printed in their row.
constexpr int kImageSize = 64 * 1024;
// Also bounds the certificate command and the wait in stop. In awaitLine it applies to each wait
// for more output, not to the whole search.
constexpr int kStartWaitMs = 30000;
constexpr int kDrainWaitMs = 100;
struct LoadRow {
    int connections;
    // For the whole row, not per connection: 200 connections share 500 updates, 2.5 each on
    // average.
    int updates;
};
constexpr LoadRow kRows[] = {{1, 100}, {50, 500}, {200, 500}};
// The load is told only this text's size, taken from the constant, so the file and the expected
// length change together.
const QByteArray kSignature = "untrusted comment: stands in for a signature\ntrusted comment: for the benchmark\n";
const QByteArray kCurrentName = "bench\n";

// Does not return, so callers carry on without checking a result.
void fail(const QString &message)
{
    std::fprintf(stderr, "firmware_load_bench: %s\n", qPrintable(message));
    std::exit(1);
}

// Runs in `folder`, so that relative names such as key.pem land there. A program that cannot be
// started also makes waitForFinished return false and ends in fail.
void run(const char *program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QString::fromLatin1(program), arguments);
    if (!process.waitForFinished(kStartWaitMs) || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError())));
}

// Reads lines until one matches; its first captured group.
QString awaitLine(QProcess &process, const QRegularExpression &pattern)
{
    for (;;) {
        // Buffered lines are used up first: one read may bring several, and waiting for new output
        // while a full line is at hand could time out.
        if (!process.canReadLine() && !process.waitForReadyRead(kStartWaitMs))
            fail(QStringLiteral("%1 did not start").arg(process.program()));
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(process.readLine()).trimmed());
        if (match.hasMatch())
            return match.captured(1);
    }
}

// The load runs on a thread of its own while this one reads what the server prints, so that its log never
// fills the pipe and stalls it.
LoadFigures runWhileReading(const UpdateLoad &load, QProcess &server)
{
    // Without launch::async the call could be deferred; wait_for would then never report ready and
    // the loop below would not end. cref avoids a copy of the load, which outlives the thread
    // because get() is reached before returning.
    std::future<LoadFigures> figures = std::async(std::launch::async, runUpdateLoad, std::cref(load));
    while (figures.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        server.waitForReadyRead(kDrainWaitMs);
        server.readAll();
    }
    return figures.get();
}

void printRows(const char *target, const QString &baseUrl, const QString &caFile, QProcess &server)
{
    for (const LoadRow &row : kRows) {
        UpdateLoad load;
        load.baseUrl = baseUrl.toStdString();
        load.caFile = caFile.toStdString();
        load.imageQuery = "type=3&device=None&name=bench";
        load.imageSize = kImageSize;
        load.signatureSize = std::size_t(kSignature.size());
        load.connections = row.connections;
        load.updates = row.updates;
        const LoadFigures figures = runWhileReading(load, server);
        // The rate counts completed updates only: 500 completed in 4 seconds print as 125.
        std::printf("| %s | %d | %d | %.0f | %.1f ms | %.1f ms | %d |\n", target, row.connections,
                    figures.completedUpdates, figures.completedUpdates / figures.seconds, figures.p50Ms, figures.p99Ms,
                    figures.failedRequests);
        std::fflush(stdout);
        // Goes to stderr, so the table on stdout stays whole.
        if (figures.failedRequests > 0)
            std::fprintf(stderr, "first failure: %s\n", figures.firstFailure.c_str());
    }
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(kStartWaitMs))
        process.kill();
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Called before the load's threads exist, as libcurl's global set-up belongs to the
    // single-threaded start of a program.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("catalogue/3"));
    writeBenchImage(folder.filePath(QStringLiteral("catalogue/3/bench.bin")), kImageSize);
    QFile signature(folder.filePath(QStringLiteral("catalogue/3/bench.bin.minisig")));
    QFile current(folder.filePath(QStringLiteral("catalogue/3/current")));
    if (!signature.open(QIODevice::WriteOnly) || signature.write(kSignature) != kSignature.size()
        || !current.open(QIODevice::WriteOnly) || current.write(kCurrentName) != kCurrentName.size())
        fail(QStringLiteral("cannot write the catalogue"));
    // Closing flushes QFile's buffer; the servers are other processes and would otherwise find the
    // files empty or short.
    signature.close();
    current.close();
    // Self-signed, so cert.pem serves both as the server's certificate and as the clients' CA
    // file. The address stands in subjectAltName because that is where TLS clients look for an IP
    // address, and -nodes leaves the key without a passphrase.
    run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", "key.pem", "-out",
                    "cert.pem"},
        folder.path());
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString root = folder.filePath(QStringLiteral("catalogue"));

    std::printf("| target | connections | updates | updates/s | update p50 | update p99 | failed requests |\n"
                "|---|---|---|---|---|---|---|\n");
    QProcess direct;
    direct.start(FIRMWARE_SERVER_PROGRAM, {"--root", root, "--port", "0", "--tls-cert", certificate, "--tls-key", key});
    const QString directUrl = awaitLine(direct, QRegularExpression(QStringLiteral("on (https://\\S+)$")));
    printRows("one firmware-server", directUrl, certificate, direct);
    stop(direct);

    QProcess front;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Put first, so that a look-up of firmware-server by name finds the build measured above
    // before an installed one.
    environment.insert(QStringLiteral("PATH"), QFileInfo(FIRMWARE_SERVER_PROGRAM).path() + ':'
                                                   + environment.value(QStringLiteral("PATH")));
    front.setProcessEnvironment(environment);
    // Only stderr is passed through; stdout stays a pipe, from which awaitLine reads the address.
    front.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clients all come from 127.0.0.1 but stand for many workshops.
    front.start(TRY_NGINX_PROGRAM,
                {"--root", root, "--port", "0", "--cert", certificate, "--key", key, "--no-client-limits"});
    // Anchored at both ends: here the address has a line to itself, unlike the direct server's,
    // which follows "on ".
    const QString frontUrl = awaitLine(front, QRegularExpression(QStringLiteral("^(https://\\S+)$")));
    printRows("nginx + 2 firmware-server", frontUrl, certificate, front);
    stop(front);
    curl_global_cleanup();
    return 0;
}
