#include "metrics/line_metrics.h"
#include "support/temporary_prometheus.h"

#include <QTest>
#include <httplib.h>
#include <nlohmann/json.hpp>

class PrometheusScrapeTest : public QObject {
    Q_OBJECT
private slots:
    void prometheusScrapes_andItsQueryApiReturnsTheCounts();
};

void PrometheusScrapeTest::prometheusScrapes_andItsQueryApiReturnsTheCounts()
{
    if (!TemporaryPrometheus::available())
        QSKIP("Prometheus is not installed (scripts/install-deps installs it)");
    LineMetrics metrics(QStringLiteral("4.8"));
    QString problem;
    QVERIFY2(metrics.listen({QStringLiteral("127.0.0.1"), 0}, &problem), qPrintable(problem));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < 3; ++n)
        metrics.unitFinished(QStringLiteral("ccs->gbt"), QStringLiteral("v2"), QStringLiteral("passed"), now, 12);
    metrics.unitFinished(QStringLiteral("ccs->gbt"), QStringLiteral("v2"), QStringLiteral("differs"), now, 40);
    metrics.setRunning(2);
    metrics.setRecordsPending(4);

    httplib::Client own("127.0.0.1", metrics.port());
    const auto scraped = own.Get("/metrics");
    QVERIFY(scraped);
    QCOMPARE(scraped->status, 200);
    QCOMPARE(QByteArray::fromStdString(scraped->get_header_value("Content-Type")), QByteArray(kMetricsContentType));

    TemporaryPrometheus prometheus;
    QVERIFY(prometheus.start(QStringLiteral("127.0.0.1:%1").arg(metrics.port())));
    httplib::Client api("127.0.0.1", prometheus.port());
    const auto value = [&](const std::string &query) -> QString {
        const auto reply = api.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
        if (!reply || reply->status != 200)
            return {};
        const auto result = nlohmann::json::parse(reply->body)["data"]["result"];
        return result.empty() ? QString() : QString::fromStdString(result[0]["value"][1].get<std::string>());
    };
    QTRY_COMPARE_WITH_TIMEOUT(value("quelvar_units_total{result=\"passed\"}"), QStringLiteral("3"), 60000);
    QCOMPARE(value("quelvar_units_total{result=\"differs\",type=\"ccs->gbt\",firmware=\"v2\"}"), QStringLiteral("1"));
    QCOMPARE(value("quelvar_units_running"), QStringLiteral("2"));
    QCOMPARE(value("quelvar_records_pending"), QStringLiteral("4"));
    QCOMPARE(value("quelvar_build_info{version=\"4.8\"}"), QStringLiteral("1"));
    QCOMPARE(value("quelvar_last_unit_finished_timestamp_seconds").toDouble(), double(now.toMSecsSinceEpoch()) / 1000);
}

QTEST_GUILESS_MAIN(PrometheusScrapeTest)

#include "prometheus_scrape_test.moc"
