// Drains 10,000 pending unit records into a local PostgreSQL (started here, its own flushes on) and
// times GET /metrics while the figures of 32 running adapters change. Prints the figures.
#include "metrics/line_metrics.h"
#include "records/record_sender.h"
#include "support/line_servers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <httplib.h>
#include <vector>

namespace {

constexpr int kRecords = 10000;
constexpr int kAdapters = 32;
constexpr int kScrapes = 2000;

// Fills the pending folder first, then lets a RecordSender on that same folder empty it. Returns 1
// when PostgreSQL is not installed or does not start.
int drainRecords()
{
    if (!TemporaryPostgres::available())
        return std::fprintf(stderr, "PostgreSQL is not installed\n"), 1;
    TemporaryPostgres postgres;
    postgres.keepDurable();
    if (!postgres.create() || !postgres.start())
        return std::fprintf(stderr, "%s\n", qPrintable(postgres.problem())), 1;
    // libpq takes the password from this variable, so it is set before the sender connects.
    qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
    QTemporaryDir folder;
    const QString pending = folder.filePath(QStringLiteral("pending"));
    PendingStore store(pending);
    // Stored before the clock starts, so writing the pending records does not count towards the
    // drain.
    for (int n = 0; n < kRecords; ++n) {
        UnitRecordRow row = newUnitRecordRow();
        row.station = QStringLiteral("bench");
        row.port = QStringLiteral("/dev/ttyUSB%1").arg(n % kAdapters);
        row.sha256 = QByteArray(64, 'e');
        row.result = kResultPassed;
        row.verified = kVerifiedYes;
        row.name = QStringLiteral("QV-2.1");
        store.add(row);
    }
    // Started ahead of the sender's construction, so its setup is part of the measured time.
    QElapsedTimer timer;
    timer.start();
    RecordSender sender(postgres.url(), pending);
    QEventLoop loop;
    // A reported problem ends the wait as well as an empty backlog.
    QObject::connect(&sender, &RecordSender::statusChanged, &loop, [&](int left, const QString &problem) {
        if (left == 0 || !problem.isEmpty())
            loop.quit();
    });
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Counted in the database itself, independently of what the sender reported.
    const QString rows = postgres.query(QStringLiteral("SELECT count(*) FROM unit_records")).value(0).value(0);
    std::printf("drain: %d pending records into PostgreSQL in %.2f s: %.0f records/s (%s rows, batches of %d)\n",
                kRecords, seconds, kRecords / seconds, qPrintable(rows), RecordSender::kBatchRows);
    return 0;
}

int scrapeMetrics()
{
    LineMetrics metrics(QStringLiteral("4.8"));
    // Port 0 lets the system pick a free one; metrics.port() gives it to the client below.
    if (!metrics.listen({QStringLiteral("127.0.0.1"), 0}))
        return 1;
    // 3200 finished units over 12 type and firmware pairs; every tenth is "no answer", which makes
    // 18 combinations with the result.
    for (int n = 0; n < kAdapters * 100; ++n)
        metrics.unitFinished(QStringLiteral("type %1").arg(n % 6), QStringLiteral("firmware %1").arg(n % 4),
                             n % 10 ? QStringLiteral("passed") : QStringLiteral("no answer"),
                             QDateTime::currentDateTimeUtc(), 10 + n % 30);
    httplib::Client client("127.0.0.1", metrics.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> times;
    for (int n = 0; n < kScrapes; ++n) {
        // Runs through 0 to 32 and starts again, so the figure differs from the previous
        // request's.
        metrics.setRunning(n % (kAdapters + 1));
        QElapsedTimer timer;
        timer.start();
        const auto reply = client.Get("/metrics");
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!reply || reply->status != 200)
            return 1;
    }
    // The percentiles are read by position: of 2000 sorted times, index 1000 is the median and
    // 1980 the 99th.
    std::sort(times.begin(), times.end());
    std::printf("/metrics: %d answers while %d adapters' figures change: median %.3f ms, 99th %.3f ms, max %.3f ms\n",
                kScrapes, kAdapters, times[times.size() / 2], times[times.size() * 99 / 100], times.back());
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Unlike ||, | runs both measurements even when one fails; the exit status is 0 only if both
    // return 0.
    return drainRecords() | scrapeMetrics();
}
