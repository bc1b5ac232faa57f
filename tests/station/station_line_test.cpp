/*
 * Runs a whole station window against a local catalogue server, simulated adapters and a temporary
 * PostgreSQL, then compares what the units leave behind: database rows, metrics, counts in the
 * window and the CSV report. `initTestCase` starts the database once; `init` clears the table,
 * files and port list and starts a new server for each test. A test builds its window with
 * `makeWindow` and plugs adapters in by adding their paths to `listed_`, which the window reads
 * through its port-listing seam. State changes are awaited by polling, since runs and record
 * delivery go on while the test waits.
 */
#include "adapter-sim/simulated_adapter.h"
#include "station/slot_text.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/station_window.h"
#include "support/catalogue_server.h"
#include "support/line_servers.h"
#include "support/test_image.h"
#include "support/window_test_start.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <httplib.h>
#include <memory>

namespace {

constexpr int kRunWaitMs = 30000;
constexpr int kArriveMs = 20000;
const QString kFirmware = QStringLiteral("fw 1");
const QByteArray kImage = testImage(2000, 4);
const QString kStation = QStringLiteral("line-3");
const QString kWrongPassword = QStringLiteral("not-the-pw-9Z");

using State = StationController::State;

AdapterOptions holding(const QByteArray &firmware)
{
    AdapterOptions options;
    options.firmware = firmware;
    return options;
}

// The value of one line of the Prometheus text, e.g. `quelvar_units_running`; -1 when absent.
double metricValue(const QByteArray &text, const QByteArray &series)
{
    for (const QByteArray &line : text.split('\n')) {
        // The added space ends the series name, so `quelvar_units_running` cannot match a longer
        // name that begins alike. For the line `quelvar_units_running 1` the text after the space
        // gives 1.0. Labels are part of `series` and must match character for character, order
        // included.
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return -1;
}

}  // namespace

class StationLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void passedFailedStopped_recordsArrive_figuresShowTheCounts_slotShowsTheName();
    void wrongPassword_statusLineSaysWhy_withoutThePassword();

private:
    int rowCount() const
    {
        // `value(0)` gives an empty default when there is no row, so polling reads 0 instead of
        // failing on an index out of range.
        return postgres_.query(QStringLiteral("SELECT count(*) FROM unit_records")).value(0).value(0).toInt();
    }
    std::unique_ptr<StationWindow> makeWindow(const StationLine &line);
    const SlotState *slotOf(StationWindow &window, const QString &port) const;
    SlotPhase phaseOf(StationWindow &window, const QString &port) const;

    WindowTestStart start_;
    TemporaryPostgres postgres_;
    std::unique_ptr<CatalogueServer> server_;
    std::unique_ptr<QTemporaryDir> pending_;
    QStringList listed_;
};

void StationLineTest::initTestCase()
{
    const QString failure = start_.begin();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // A skip here skips every test of the class, so a machine without PostgreSQL reports them as
    // skipped, not failed.
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps installs it)");
    QVERIFY2(postgres_.create(), qPrintable(postgres_.problem()));
    QVERIFY2(postgres_.start(), qPrintable(postgres_.problem()));
}

void StationLineTest::init()
{
    // Set anew before each test because the wrong-password test removes it from the environment.
    qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
    QFile::remove(kStationImageFile);
    QDir(QStringLiteral("reports")).removeRecursively();
    // The first test waits for exactly three rows, so none may remain from earlier work.
    postgres_.query(QStringLiteral("DROP TABLE IF EXISTS unit_records"));
    pending_ = std::make_unique<QTemporaryDir>();
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, kFirmware, kImage);
    server_->setCurrent(1, kFirmware);
    listed_.clear();
}

void StationLineTest::cleanup()
{
    // The window is a local of each test, so it is destroyed before the server it talks to, even
    // when a failed check returns early.
    server_.reset();
}

std::unique_ptr<StationWindow> StationLineTest::makeWindow(const StationLine &line)
{
    StationOptions options;
    options.settings = {1, kFirmware, true};
    options.locked = true;
    options.serverUrl = server_->url();
    Seams seams;
    // The lambda returns the current `listed_` at each call, so a path added later looks like an
    // adapter being plugged in.
    seams.listPorts = [this] { return listed_; };
    auto window = std::make_unique<StationWindow>(std::move(seams), std::move(options));
    QString problem;
    if (!window->controller().reportToLine(line, &problem))
        qWarning("cannot report to the line: %s", qPrintable(problem));
    return window;
}

const SlotState *StationLineTest::slotOf(StationWindow &window, const QString &port) const
{
    for (const SlotState &slot : window.controller().slotStates()) {
        if (slot.port == port)
            return &slot;
    }
    return nullptr;
}

SlotPhase StationLineTest::phaseOf(StationWindow &window, const QString &port) const
{
    const SlotState *slot = slotOf(window, port);
    // A port without a slot reads as Free, so polling can begin before the station has given it
    // one. Waiting for Free itself would therefore pass at once.
    return slot ? slot->phase : SlotPhase::Free;
}

void StationLineTest::passedFailedStopped_recordsArrive_figuresShowTheCounts_slotShowsTheName()
{
    AdapterOptions namedOptions = holding(kImage);
    namedOptions.name = "QV-2.1";
    SimulatedAdapter named(namedOptions);
    AdapterOptions differentOptions = holding(kImage);
    // With this entry the verification finds a difference: the slot ends as Failed, and the record
    // says `differs`, verification `failed` and no name.
    differentOptions.differentPacket[3] = AdapterOptions::kAlways;
    SimulatedAdapter different(differentOptions);
    // The verification's start is never answered: it waits when Stop comes.
    AdapterOptions stallingOptions = holding(kImage);
    stallingOptions.cutReply = CutReply{ReplyKind::VerifyStart, 0};
    SimulatedAdapter stalling(stallingOptions);

    // Port 0 lets the system pick a free port; `metricsPort()` then gives the real number for the
    // HTTP client below.
    const auto window = makeWindow({postgres_.url(), kStation, pending_->path(), ListenAddress{QStringLiteral("127.0.0.1"), 0}});
    QVERIFY(window->controller().metricsPort() > 0);
    // Nothing is listed until the station is watching. A port already present at the start would
    // be left alone and get no slot, as the ports test shows.
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << named.portPath() << different.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, named.portPath()), SlotPhase::Passed, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, different.portPath()), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kReadName.arg(QStringLiteral("QV-2.1")));
    QCOMPARE(window->slotWidgets[0]->verdictText(), station_text::kVerdictPassed);
    // Plugged in only after the other two have finished, so exactly one unit runs during the
    // scrape and its record has the latest finish time.
    listed_ << stalling.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, stalling.portPath()), SlotPhase::Verifying, kRunWaitMs);

    // While one runs, the figures show it running and the two units finished.
    httplib::Client metrics("127.0.0.1", window->controller().metricsPort());
    auto scraped = metrics.Get("/metrics");
    QVERIFY(scraped && scraped->status == 200);
    QByteArray text = QByteArray::fromStdString(scraped->body);
    QCOMPARE(metricValue(text, "quelvar_units_running"), 1.0);
    const QByteArray passedSeries = R"(quelvar_units_total{type="ccs->gbt",firmware="fw 1",result="passed"})";
    const QByteArray differsSeries = R"(quelvar_units_total{type="ccs->gbt",firmware="fw 1",result="differs"})";
    // The metrics and the window each show this count, and they must agree. An absent series reads
    // as -1 and so cannot equal a count.
    QCOMPARE(metricValue(text, passedSeries), window->passedCount->text().toDouble());
    QCOMPARE(metricValue(text, differsSeries), window->failedCount->text().toDouble());

    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, kRunWaitMs);
    // Stopping also records the interrupted unit: one passed, one differing and one stopped make
    // three rows.
    QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 3, kArriveMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().recordsPending(), 0, kArriveMs);
    scraped = metrics.Get("/metrics");
    QVERIFY(scraped && scraped->status == 200);
    text = QByteArray::fromStdString(scraped->body);
    QCOMPARE(metricValue(text, "quelvar_units_running"), 0.0);
    QCOMPARE(metricValue(text, "quelvar_records_pending"), 0.0);
    QCOMPARE(metricValue(text, R"(quelvar_units_total{type="ccs->gbt",firmware="fw 1",result="stopped"})"),
             window->stoppedCount->text().toDouble());

    const QList<QStringList> rows = postgres_.query(QStringLiteral(
        "SELECT port, result, verified, name, attempt, unit, station, program, type, firmware, sha256, reason"
        " FROM unit_records ORDER BY finished_at"));
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(kImage, QCryptographicHash::Sha256).toHex());
    const QStringList common{kStation, QStringLiteral("quelvar-station"), QStringLiteral("ccs->gbt"), kFirmware, sha256};
    QSet<QString> ports;
    // Indices follow the SELECT: 0 to 3 are port, result, verified and name, 4 is attempt, 5 unit,
    // 6 to 10 the five values in `common`, and 11 the reason. Reordering the SELECT means changing
    // them all.
    for (const QStringList &row : rows) {
        QCOMPARE(row.mid(6, 5), common);
        QCOMPARE(row[4], QStringLiteral("1"));
        // Without a label or a USB serial number, a unit is its port until it is unplugged.
        QCOMPARE(row[5], row[0] + QStringLiteral("#1"));
        ports << row[0];
    }
    QCOMPARE(ports.size(), 3);
    QCOMPARE(rows[0].mid(0, 4), (QStringList{named.portPath(), "passed", "yes", "QV-2.1"}));
    QCOMPARE(rows[0][11], station_text::kPassed);
    QCOMPARE(rows[1].mid(0, 4), (QStringList{different.portPath(), "differs", "failed", ""}));
    QCOMPARE(rows[1][11], reasonText(FinishReason::Differs));
    QCOMPARE(rows[2].mid(0, 4), (QStringList{stalling.portPath(), "stopped", "no", ""}));
    // The report's name column holds the same name.
    QVERIFY(window->controller().report().path().endsWith(QStringLiteral(".csv")));
    QFile report(window->controller().report().path());
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readAll().contains(",yes,QV-2.1,"));
    QVERIFY(window->recordsStatus->isHidden());
}

void StationLineTest::wrongPassword_statusLineSaysWhy_withoutThePassword()
{
    qunsetenv("PGPASSWORD");
    SimulatedAdapter adapter(holding(kImage));
    // The two-value `arg` fills %1 and %2 together. Each later call fills the lowest marker left,
    // so the port goes to %3 and the database to %4.
    const QString url = QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
                            .arg(QString::fromLatin1(TemporaryPostgres::kUser), kWrongPassword)
                            .arg(postgres_.port())
                            .arg(QString::fromLatin1(TemporaryPostgres::kDatabase));
    const auto window = makeWindow({url, kStation, pending_->path(), std::nullopt});
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << adapter.portPath();
    // The unit still passes: a database that refuses the connection does not hold up the run.
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Passed, kRunWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window->recordsStatus->isHidden(), kArriveMs);
    const QString shown = window->recordsStatus->text();
    QVERIFY2(shown.startsWith(QStringLiteral("Записи: 1 ждут отправки — база недоступна: ")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("password authentication failed")), qPrintable(shown));
    QVERIFY2(!shown.contains(kWrongPassword), qPrintable(shown));
    // The undelivered record still counts as waiting and is not dropped.
    QCOMPARE(window->controller().recordsPending(), 1);
}

QTEST_MAIN(StationLineTest)
#include "station_line_test.moc"
