/*
 * Tests the metrics endpoint over real loopback sockets. One test holds sixteen unfinished
 * requests open and checks that scrapes are still answered quickly and that destroying the
 * endpoint does not wait for those clients. The other fills LineMetrics, fetches the page
 * directly, then lets a real Prometheus scrape it and asks its query API for the same figures.
 * Both listen on port 0 and read the chosen port back, so they need no fixed port to be free.
 */
#include "metrics/line_metrics.h"
#include "metrics/metrics_endpoint.h"
#include "support/line_servers.h"

#include <QElapsedTimer>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Clients that each send a request's first line and then one header line every three seconds,
// never ending the request.
class DrippingClients {
public:
    static constexpr auto kEvery = 3s;

    // Connects and sends the first lines on the caller's thread, so the requests are under way
    // before the constructor returns. The thread starts last, once sockets_ is complete.
    DrippingClients(int port, int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        for (int n = 0; n < count; ++n) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
                drip(fd, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            sockets_.push_back(fd);
        }
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            // wait_for returns false when the three seconds pass without a stop, which is the
            // moment to send the next header line. It returns true as soon as stopping_ is set,
            // which ends the loop without waiting out the period.
            while (!stopped_.wait_for(lock, kEvery, [this] { return stopping_; })) {
                for (const int fd : sockets_)
                    drip(fd, "X-Drip: 1\r\n");
                ++rounds_;
            }
        });
    }
    ~DrippingClients()
    {
        {
            // The flag changes under the mutex, so the notification cannot fall between the
            // thread's check of stopping_ and its going to sleep.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        // Joined before the sockets are closed; otherwise the thread could write to a descriptor
        // that is already closed or has been given out again.
        thread_.join();
        for (const int fd : sockets_)
            close(fd);
    }

    int rounds() const { return rounds_; }

private:
    // The endpoint may drop a connection at any time. Without MSG_NOSIGNAL the next send would
    // raise SIGPIPE and end the test process; as it is, the send just fails and is ignored.
    static void drip(int fd, const char *line) { send(fd, line, std::strlen(line), MSG_NOSIGNAL); }

    std::vector<int> sockets_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    // Atomic because rounds() reads it from the test's thread without taking the mutex.
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

// Both limits are shorter than the 3 s between two header lines, so waiting out a client's full
// period would exceed either.
constexpr int kScrapeMs = 1000;
constexpr int kStopMs = 2000;

}  // namespace

class PrometheusScrapeTest : public QObject {
    Q_OBJECT
private slots:
    void prometheusScrapes_andItsQueryApiReturnsTheCounts();
    void sixteenDrippingClients_scrapesAnswered_stopAtOnce();
};

void PrometheusScrapeTest::sixteenDrippingClients_scrapesAnswered_stopAtOnce()
{
    auto endpoint = std::make_unique<MetricsEndpoint>();
    QString problem;
    QVERIFY2(endpoint->listen({QStringLiteral("127.0.0.1"), 0}, &problem), qPrintable(problem));
    endpoint->publish("quelvar_units_running 1\n");
    DrippingClients dripping(endpoint->port(), 16);
    const auto scrapeMs = [&] {
        httplib::Client client("127.0.0.1", endpoint->port());
        // The timeouts are far above kScrapeMs, so a slow answer is measured and its time shown in
        // the failure message.
        client.set_connection_timeout(10s);
        client.set_read_timeout(10s);
        QElapsedTimer timer;
        timer.start();
        const auto reply = client.Get("/metrics");
        // -1 stands for no reply, a wrong status or a wrong body, which is why the checks below
        // ask for a time of at least 0 first.
        return reply && reply->status == 200 && reply->body == "quelvar_units_running 1\n" ? timer.elapsed() : -1;
    };
    const qint64 first = scrapeMs();
    QVERIFY2(first >= 0 && first < kScrapeMs, qPrintable(QString::number(first)));
    // The second scrape waits until the clients have sent a further header line, so it also covers
    // connections that keep showing signs of life. One round takes 3 s; four times that leaves
    // room on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(dripping.rounds() >= 1, 4 * 3000);
    const qint64 later = scrapeMs();
    QVERIFY2(later >= 0 && later < kScrapeMs, qPrintable(QString::number(later)));

    QElapsedTimer timer;
    timer.start();
    // The clients are still connected and sending here, since `dripping` lives until the end of
    // the test.
    endpoint.reset();
    QVERIFY2(timer.elapsed() < kStopMs, qPrintable(QString::number(timer.elapsed())));
}

void PrometheusScrapeTest::prometheusScrapes_andItsQueryApiReturnsTheCounts()
{
    if (!TemporaryPrometheus::available())
        QSKIP("Prometheus is not installed (scripts/install-deps installs it)");
    LineMetrics metrics(QStringLiteral("4.8"));
    QString problem;
    QVERIFY2(metrics.listen({QStringLiteral("127.0.0.1"), 0}, &problem), qPrintable(problem));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < 3; ++n)
        metrics.unitFinished(QStringLiteral("ccs->gbt"), QStringLiteral("v2"), QStringLiteral("passed"), now);
    metrics.unitFinished(QStringLiteral("ccs->gbt"), QStringLiteral("v2"), QStringLiteral("differs"), now);
    metrics.setRunning(2);
    metrics.setRecordsPending(4);

    // Fetching the page directly first tells a fault in the endpoint from one in the scraping.
    httplib::Client own("127.0.0.1", metrics.port());
    const auto scraped = own.Get("/metrics");
    QVERIFY(scraped);
    QCOMPARE(scraped->status, 200);
    QCOMPARE(QByteArray::fromStdString(scraped->get_header_value("Content-Type")), QByteArray(kMetricsContentType));

    TemporaryPrometheus prometheus;
    QVERIFY(prometheus.start(QStringLiteral("127.0.0.1:%1").arg(metrics.port())));
    httplib::Client api("127.0.0.1", prometheus.port());
    // A query result holds a pair of a timestamp and the value as a string, hence index 1. A
    // failed request or a series that does not exist yet gives a null string, so the polling below
    // simply tries again.
    const auto value = [&](const std::string &query) -> QString {
        const auto reply = api.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
        if (!reply || reply->status != 200)
            return {};
        const auto result = nlohmann::json::parse(reply->body)["data"]["result"];
        return result.empty() ? QString() : QString::fromStdString(result[0]["value"][1].get<std::string>());
    };
    // Only this comparison polls, because nothing is stored before the first scrape. The figures
    // below were set before that scrape as well, so they can be read at once.
    QTRY_COMPARE_WITH_TIMEOUT(value("quelvar_units_total{result=\"passed\"}"), QStringLiteral("3"), 60000);
    QCOMPARE(value("quelvar_units_total{result=\"differs\",type=\"ccs->gbt\",firmware=\"v2\"}"), QStringLiteral("1"));
    QCOMPARE(value("quelvar_units_running"), QStringLiteral("2"));
    QCOMPARE(value("quelvar_records_pending"), QStringLiteral("4"));
    QCOMPARE(value("quelvar_build_info{version=\"4.8\"}"), QStringLiteral("1"));
    // QCOMPARE allows doubles a relative difference of 1e-12, which for a present-day time in
    // seconds is about 2 ms.
    QCOMPARE(value("quelvar_last_unit_finished_timestamp_seconds").toDouble(), double(now.toMSecsSinceEpoch()) / 1000);
}

QTEST_GUILESS_MAIN(PrometheusScrapeTest)

#include "prometheus_scrape_test.moc"
