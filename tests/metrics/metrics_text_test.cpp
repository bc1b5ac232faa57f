/*
 * Checks the text that the metrics code produces in the Prometheus exposition format and how it
 * reads a listen address. The first test fills in a set of figures and compares the sample lines
 * one by one, then repeats the call with empty figures. The second runs a table of address texts
 * through the parser.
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
    // The firmware name holds a quote, a backslash and a line end, the three characters that must
    // be escaped in a label value; a raw line end would split the sample in two.
    figures.unitsFinished[{QStringLiteral("ccs->gbt"), QStringLiteral("v2 \"beta\"\\x\n"), QStringLiteral("passed")}] = 3;
    // Added second but expected first: the samples follow the order of their labels, and "v2"
    // sorts before the longer name that begins with it.
    figures.unitsFinished[{QStringLiteral("ccs->gbt"), QStringLiteral("v2"), QStringLiteral("no answer")}] = 1;
    figures.running = 2;
    figures.waiting = 1;
    figures.recordsPending = 5;
    // The quarter second is exact in binary, and all twelve digits must appear; six significant
    // digits would give 1.76587e+09.
    figures.lastFinished = 1765870000.25;
    figures.version = QStringLiteral("4.8");
    const QByteArray text = metricsText(figures);
    // Keeps only the sample lines, so the wording of the # lines can change without breaking the
    // comparison.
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
        "quelvar_units_running 2",
        "quelvar_units_waiting 1",
        "quelvar_records_pending 5",
        "quelvar_last_unit_finished_timestamp_seconds 1765870000.25",
        "quelvar_build_info{version=\"4.8\"} 1",
    };
    QCOMPARE(samples, expected);
    QVERIFY(text.contains("# TYPE quelvar_units_total counter\n"));
    // The format requires a line end after the last line as well.
    QVERIFY(text.endsWith('\n'));
    // Without records and before the first unit, those figures are left out rather than shown as 0.
    const QByteArray bare = metricsText(LineFigures{});
    QVERIFY(!bare.contains("quelvar_records_pending"));
    QVERIFY(!bare.contains("quelvar_last_unit_finished_timestamp_seconds"));
}

void MetricsTextTest::listenAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    // -1 marks a text that must be refused; the host is then not compared.
    QTest::addColumn<int>("port");
    QTest::newRow("port alone: loopback") << "9464" << "127.0.0.1" << 9464;
    QTest::newRow("host named") << "0.0.0.0:9464" << "0.0.0.0" << 9464;
    // The brackets separate the colons of the address from the one before the port, and are not
    // part of the parsed host.
    QTest::newRow("ipv6") << "[::1]:80" << "::1" << 80;
    // Ports end at 65535.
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
    QCOMPARE(address.has_value(), port >= 0);
    if (address) {
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
    }
}

QTEST_GUILESS_MAIN(MetricsTextTest)

#include "metrics_text_test.moc"
