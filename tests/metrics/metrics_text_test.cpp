/*
 * Checks the text that metricsText makes of a set of line figures, and how the address to listen
 * on is parsed. The first test compares the sample lines in order with the comment lines taken
 * out, then looks for two type lines and for what an empty set of figures leaves out. The address
 * test runs from a table in which port -1 marks text that must be refused.
 */
#include "metrics/metrics_endpoint.h"
#include "metrics/metrics_text.h"

#include <QTest>

class MetricsTextTest : public QObject {
    Q_OBJECT
private slots:
    void figures_inTheExpositionFormat();
    void listenAddress_data();
    void listenAddress();
};

void MetricsTextTest::figures_inTheExpositionFormat()
{
    LineFigures figures;
    // The firmware holds a quote, a backslash and a line feed, which must each come out escaped,
    // or the label would end early or split the line. It is added before plain v2 but expected
    // after it, since the samples come in key order.
    figures.unitsFinished[{QStringLiteral("ccs->gbt"), QStringLiteral("v2 \"beta\"\\x\n"), QStringLiteral("passed")}] = 3;
    figures.unitsFinished[{QStringLiteral("ccs->gbt"), QStringLiteral("v2"), QStringLiteral("no answer")}] = 1;
    figures.running = 2;
    figures.waiting = 1;
    figures.recordsPending = 5;
    // Large and with a fraction on purpose: written with six significant digits it would become
    // 1.76587e+09 and lose the time of day.
    figures.lastFinished = 1765870000.25;
    figures.version = QStringLiteral("4.8");
    // Filled by position: passed, failed, stopped, in progress, then the first pass yield and the
    // final yield.
    figures.shift = {3, 1, 1, 2, 0.75, 0.8};
    // 4 s, 12 s twice, 700 s.
    figures.attemptDurations = {1, 0, 2};
    // The durations above are counts per bucket, while the text shows running totals: 1, 0, 2
    // become 1, 1, 3 at the bounds 5, 10 and 20. Later bounds stay at 3. The 700 s attempt lies
    // above the last bound of 600, so it shows only through this total, in the +Inf bucket and the
    // count.
    figures.attempts = 4;
    // 4 + 12 + 12 + 700.
    figures.attemptSecondsSum = 728;
    const QByteArray text = metricsText(figures);
    const QList<QByteArray> samples = [&] {
        QList<QByteArray> lines;
        for (const QByteArray &line : text.split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#'))
                lines << line;
        }
        return lines;
    }();
    const QList<QByteArray> expected{
        "quelvar_units_total{type=\"ccs->gbt\",firmware=\"v2\",result=\"no answer\"} 1",
        "quelvar_units_total{type=\"ccs->gbt\",firmware=\"v2 \\\"beta\\\"\\\\x\\n\",result=\"passed\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"5\"} 1",
        "quelvar_attempt_duration_seconds_bucket{le=\"10\"} 1",
        "quelvar_attempt_duration_seconds_bucket{le=\"20\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"30\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"45\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"60\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"90\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"120\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"180\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"300\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"600\"} 3",
        "quelvar_attempt_duration_seconds_bucket{le=\"+Inf\"} 4",
        "quelvar_attempt_duration_seconds_sum 728",
        "quelvar_attempt_duration_seconds_count 4",
        "quelvar_shift_units{state=\"passed\"} 3",
        "quelvar_shift_units{state=\"failed\"} 1",
        "quelvar_shift_units{state=\"stopped\"} 1",
        "quelvar_shift_units{state=\"in_progress\"} 2",
        "quelvar_shift_first_pass_yield 0.75",
        "quelvar_shift_final_yield 0.8",
        "quelvar_units_running 2",
        "quelvar_units_waiting 1",
        "quelvar_records_pending 5",
        "quelvar_last_unit_finished_timestamp_seconds 1765870000.25",
        "quelvar_build_info{version=\"4.8\"} 1",
    };
    QCOMPARE(samples, expected);
    QVERIFY(text.contains("# TYPE quelvar_units_total counter\n"));
    QVERIFY(text.contains("# TYPE quelvar_attempt_duration_seconds histogram\n"));
    QVERIFY(text.endsWith('\n'));
    // Without records and before the first unit, those figures are left out rather than shown as 0,
    // and so are the yields before a unit has a finished attempt.
    const QByteArray bare = metricsText(LineFigures{});
    QVERIFY(!bare.contains("quelvar_records_pending"));
    QVERIFY(!bare.contains("quelvar_last_unit_finished_timestamp_seconds"));
    QVERIFY(!bare.contains("yield"));
    // Plain counts are still written as 0, so a reader can tell "none yet" from a figure that is
    // not known.
    QVERIFY(bare.contains("quelvar_shift_units{state=\"in_progress\"} 0\n"));
    QVERIFY(bare.contains("quelvar_attempt_duration_seconds_count 0\n"));
}

void MetricsTextTest::listenAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("port alone: loopback") << "9464" << "127.0.0.1" << 9464;
    QTest::newRow("host named") << "0.0.0.0:9464" << "0.0.0.0" << 9464;
    // The brackets keep the address's own colons apart from the one before the port, and are not
    // part of the host.
    QTest::newRow("ipv6") << "[::1]:80" << "::1" << 80;
    QTest::newRow("port too large") << "70000" << QString() << -1;
    QTest::newRow("no port") << "localhost:" << QString() << -1;
    QTest::newRow("words") << "metrics" << QString() << -1;
}

void MetricsTextTest::listenAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<ListenAddress> address = parseListenAddress(text);
    // A refused text has no host or port to compare, so for those rows this is the whole check.
    QCOMPARE(address.has_value(), port >= 0);
    if (address) {
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
    }
}

QTEST_GUILESS_MAIN(MetricsTextTest)

#include "metrics_text_test.moc"
