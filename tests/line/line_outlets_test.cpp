/*
 * Checks the two ways a line reports its units: figures served over HTTP as Prometheus text, and
 * records meant for a database that wait in a folder while it can't be reached. Each test leaves
 * out the settings of the part it does not use: the first gives no database or folder, the second
 * no listen address.
 */
#include "line/line_outlets.h"
#include "records/pending_store.h"
#include "support/loopback_sockets.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>

namespace {

// The value of one line of the Prometheus text; -1 when absent.
double metricValue(const QByteArray &text, const QByteArray &series)
{
    // The space after the name is part of the match, so a series whose name merely begins
    // another's is not mistaken for it.
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return -1;
}

// A failed connection or a status other than 200 gives an empty text, in which metricValue finds
// nothing and returns -1.
QByteArray scrape(int port)
{
    httplib::Client client("127.0.0.1", port);
    const auto reply = client.Get("/metrics");
    return reply && reply->status == 200 ? QByteArray::fromStdString(reply->body) : QByteArray();
}

}  // namespace

class LineOutletsTest : public QObject {
    Q_OBJECT
private slots:
    void figures_everyResultAtZero_thenTheRecordsCounted();
    void records_keptOnDiskOnce_whileTheDatabaseIsDown();
};

void LineOutletsTest::figures_everyResultAtZero_thenTheRecordsCounted()
{
    // Port 0 lets the system choose a free port; metricsPort() tells which one it became.
    LineOutlets outlets({{}, QStringLiteral("st-1"), {}, ListenAddress{QStringLiteral("127.0.0.1"), 0}});
    QString problem;
    QVERIFY2(outlets.start(&problem), qPrintable(problem));
    // Announcing the type and firmware is enough to bring up a series at 0 for each result, before
    // any unit is recorded.
    outlets.expectUnits(QStringLiteral("ccs->gbt"), QStringLiteral("fw 1"));
    const auto series = [](const char *result) {
        return R"(quelvar_units_total{type="ccs->gbt",firmware="fw 1",result=")" + QByteArray(result) + "\"}";
    };
    QByteArray text = scrape(outlets.metricsPort());
    for (const char *result : {"passed", "no answer", "stopped answering", "refused", "differs", "port lost",
                               "cannot open", "image", "stopped"})
        QCOMPARE(metricValue(text, series(result)), 0.0);
    // With no unit judged the yield is absent, not 0, since 0 would say that judged units had
    // failed.
    QVERIFY(!text.contains("quelvar_shift_first_pass_yield"));

    UnitRecordRow record = newUnitRecordRow();
    record.type = QStringLiteral("ccs->gbt");
    record.firmware = QStringLiteral("fw 1");
    record.result = QStringLiteral("differs");
    // Falls between the buckets 10 and 20. Prometheus buckets are cumulative, so le="10" stays at
    // 0 and le="20" counts the record.
    record.seconds = 12.5;
    outlets.add(record);
    // The shift's figures come from these counters and not from the record added above: one judged
    // unit that failed makes a yield of 0.
    UnitCounters counters;
    counters.failed = 1;
    counters.inProgress = 1;
    counters.judged = 1;
    outlets.showShift(counters);
    outlets.showTransfers(1, 0);
    text = scrape(outlets.metricsPort());
    QCOMPARE(metricValue(text, series("differs")), 1.0);
    QCOMPARE(metricValue(text, series("passed")), 0.0);
    QCOMPARE(metricValue(text, R"(quelvar_attempt_duration_seconds_bucket{le="10"})"), 0.0);
    QCOMPARE(metricValue(text, R"(quelvar_attempt_duration_seconds_bucket{le="20"})"), 1.0);
    QCOMPARE(metricValue(text, "quelvar_attempt_duration_seconds_sum"), 12.5);
    QCOMPARE(metricValue(text, R"(quelvar_shift_units{state="failed"})"), 1.0);
    QCOMPARE(metricValue(text, "quelvar_shift_first_pass_yield"), 0.0);
    QCOMPARE(metricValue(text, "quelvar_units_running"), 1.0);
}

void LineOutletsTest::records_keptOnDiskOnce_whileTheDatabaseIsDown()
{
    QTemporaryDir folder;
    // Nothing listens on this port, so connecting to the database fails.
    const LoopbackSocket refusing(LoopbackSocket::Kind::NotListening);
    LineOutlets outlets({QStringLiteral("postgresql://line@127.0.0.1:%1/quelvar").arg(refusing.port()),
                         QStringLiteral("st-1"), folder.path(), std::nullopt});
    QVERIFY(outlets.start(nullptr));
    UnitRecordRow record = newUnitRecordRow();
    record.port = QStringLiteral("COM5");
    outlets.add(record);
    // Adding the same record again must not make a second file: one stays pending and one lies in
    // the folder.
    outlets.add(record);
    // Polled for up to 20 seconds, as the record need not be pending yet when add() returns.
    QTRY_COMPARE_WITH_TIMEOUT(outlets.pending(), 1, 20000);
    QVERIFY(!outlets.problem().isEmpty());
    QCOMPARE(QDir(folder.path()).entryList({QLatin1Char('*') + kPendingSuffix}, QDir::Files).size(), 1);
    // No listen address was given, so no port is open for figures.
    QCOMPARE(outlets.metricsPort(), 0);
}

QTEST_GUILESS_MAIN(LineOutletsTest)
#include "line_outlets_test.moc"
