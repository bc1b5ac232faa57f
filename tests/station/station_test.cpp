#include "adapter-sim/simulated_adapter.h"
#include "device/protocol.h"
#include "firmware/server_api.h"
#include "ports/extra_ports.h"
#include "station/slot_text.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/station_window.h"
#include "station/unit_record.h"
#include "image/image_signature.h"
#include "support/catalogue_server.h"
#include "support/json_lines.h"
#include "support/minisign_keys.h"
#include "support/scripted_line.h"
#include "support/test_image.h"
#include "ui/window_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kRunWaitMs = 30000;
const QString kFirmware = QStringLiteral("fw 1");
const QByteArray kImage = testImage(2000, 4);

using State = StationController::State;

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

StationOptions locked(const QString &firmware, bool verify)
{
    StationOptions options;
    options.settings = {1, firmware, verify};
    options.locked = true;
    return options;
}

AdapterOptions holding(const QByteArray &firmware)
{
    AdapterOptions options;
    options.firmware = firmware;
    return options;
}

// Everything this process holds open on `path`'s device.
int openHandlesOn(const QString &path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo &entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (entry.symLinkTarget() == device)
            ++count;
    }
    return count;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

Q_DECLARE_METATYPE(SlotPhase)

class StationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pluggedAdapters_runToTheirResult_countedAndReported();
    void silentAdapter_failsWithNoAnswer();
    void unpluggedMidWrite_failsPortLost_andReturnGetsFreshRun();
    void unlocked_preselectsCurrentFirmwareOfEachType();
    void lockedStart_data();
    void lockedStart();
    void lockedMode_refusesChanges();
    void signedImages_onlyThoseOfTheKeyGoOut_data();
    void signedImages_onlyThoseOfTheKeyGoOut();
    void stopDuringFourTransfers_leavesNoThreadAndNoOpenPort();
    void closingWhileServerHolds_endsWithinASecond_data();
    void closingWhileServerHolds_endsWithinASecond();
    void reportCsv_quotesFieldsThatNeedIt_data();
    void reportCsv_quotesFieldsThatNeedIt();
    void slotText_data();
    void slotText();

private:
    Seams listedPorts();
    std::unique_ptr<StationWindow> makeWindow(StationOptions options, Seams seams);
    const SlotState *slotOf(StationWindow &window, const QString &port) const;
    SlotPhase phaseOf(StationWindow &window, const QString &port) const;

    QTemporaryDir workFolder_;
    std::unique_ptr<CatalogueServer> server_;
    QStringList listed_;
    std::unique_ptr<MinisignKeys> vendor_;
    std::unique_ptr<MinisignKeys> stranger_;
};

void StationTest::initTestCase()
{
    QVERIFY(workFolder_.isValid());
    QDir::setCurrent(workFolder_.path());
    vendor_ = std::make_unique<MinisignKeys>();
    stranger_ = std::make_unique<MinisignKeys>();
    QVERIFY2(!vendor_->publicKey().isEmpty(), qPrintable(vendor_->error()));
    QVERIFY2(!stranger_->publicKey().isEmpty(), qPrintable(stranger_->error()));
}

void StationTest::init()
{
    QFile::remove(kStationImageFile);
    QFile::remove(signatureFilePath(kStationImageFile));
    QFile::remove(QStringLiteral("journal.jsonl"));
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, kFirmware, kImage);
    server_->addImage(1, QStringLiteral("fw 2"), testImage(64, 5));
    server_->setCurrent(1, kFirmware);
    server_->addImage(3, QStringLiteral("g1"), testImage(16, 5));
    server_->addImage(3, QStringLiteral("g2"), testImage(16, 6));
    server_->setCurrent(3, QStringLiteral("g2"));
    // A port present at the start is no adapter.
    listed_ = {QStringLiteral("/dev/quelvar-laptop-port")};
}

void StationTest::cleanup()
{
    server_.reset();
}

Seams StationTest::listedPorts()
{
    Seams seams;
    seams.listPorts = [this] { return listed_; };
    return seams;
}

std::unique_ptr<StationWindow> StationTest::makeWindow(StationOptions options, Seams seams)
{
    if (options.serverUrl.isEmpty())
        options.serverUrl = server_->url();
    return std::make_unique<StationWindow>(std::move(seams), std::move(options));
}

const SlotState *StationTest::slotOf(StationWindow &window, const QString &port) const
{
    for (const SlotState &slot : window.controller().slotStates()) {
        if (slot.port == port)
            return &slot;
    }
    return nullptr;
}

SlotPhase StationTest::phaseOf(StationWindow &window, const QString &port) const
{
    const SlotState *slot = slotOf(window, port);
    return slot ? slot->phase : SlotPhase::Free;
}

void StationTest::pluggedAdapters_runToTheirResult_countedAndReported()
{
    SimulatedAdapter good(holding(kImage));
    AdapterOptions differentOptions = holding(kImage);
    differentOptions.differentPacket[3] = AdapterOptions::kAlways;
    SimulatedAdapter different(differentOptions);
    const auto window = makeWindow(locked(kFirmware, true), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    QCOMPARE(fileContent(kStationImageFile), kImage);

    listed_ << good.portPath() << different.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, good.portPath()), SlotPhase::Passed, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, different.portPath()), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(window->slotWidgets.size(), 2);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kPassed);
    QVERIFY(window->slotWidgets[0]->styleSheet().contains(style::kColourSuccess));
    QVERIFY(window->slotWidgets[1]->styleSheet().contains(style::kColourFailed));
    QCOMPARE(good.commandCount(protocol::command::kEndUpload), 1);
    QCOMPARE(window->passedCount->text(), QStringLiteral("1"));
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    QCOMPARE(window->totalCount->text(), QStringLiteral("2"));

    // Two operations per adapter, each recorded as the station's with its type and firmware.
    const QList<Json> journal = jsonLines(fileContent(QStringLiteral("journal.jsonl")));
    QCOMPARE(journal.size(), 4);
    for (const Json &line : journal) {
        QCOMPARE(line.value("program", ""), "quelvar-station");
        QCOMPARE(line.value("type", ""), "ccs->gbt");
        QCOMPARE(QString::fromStdString(line.value("firmware", "")), kFirmware);
    }

    const QString reportPath = workFolder_.filePath(QStringLiteral("report.csv"));
    QCOMPARE(window->saveReport(reportPath), QString());
    const QList<QByteArray> report = fileContent(reportPath).split('\n');
    QCOMPARE(report.size(), 4);
    QCOMPARE(report[0], QByteArray("time,port,serial number,firmware,sha256,result,seconds,accepted,refused\r"));
    const QList<QByteArray> fields = report[1].chopped(1).split(',');
    QCOMPARE(fields.size(), 9);
    QVERIFY(QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate).isValid());
    QCOMPARE(fields.mid(1, 5), (QList<QByteArray>{good.portPath().toUtf8(), "", kFirmware.toUtf8(),
                                                  QCryptographicHash::hash(kImage, QCryptographicHash::Sha256).toHex(),
                                                  "passed"}));
    QVERIFY(fields[6].toDouble() > 0);
    QCOMPARE(fields.mid(7), (QList<QByteArray>{"250", "0"}));
    QVERIFY(report[2].contains(different.portPath().toUtf8()));
    QVERIFY(!report[2].contains(",passed,"));
    QCOMPARE(report[2].chopped(1).split(',').value(5), QByteArray("differs"));

    window->resetButton->click();
    QCOMPARE(window->totalCount->text(), QStringLiteral("0"));
    QCOMPARE(window->passedCount->text(), QStringLiteral("0"));
}

void StationTest::silentAdapter_failsWithNoAnswer()
{
    FakeClock clock;
    Seams seams = listedPorts();
    seams.clock = &clock;
    seams.makeLine = [&clock] { return std::make_unique<ScriptedLine>(clock); };
    const auto window = makeWindow(locked(kFirmware, false), seams);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);

    const QString port = QStringLiteral("/dev/quelvar-silent");
    listed_ << port;
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, port), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(slotOf(*window, port)->reason, FinishReason::NoAnswer);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kFailed.arg(station_text::kReasonNoAnswer));
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    QVERIFY(clock.secondsSinceOrigin(clock.now()) >= 60.0);
}

void StationTest::unpluggedMidWrite_failsPortLost_andReturnGetsFreshRun()
{
    // The adapter stops answering halfway and the upload waits on it: time to pull the plug.
    AdapterOptions stallingOptions = holding(kImage);
    stallingOptions.vanish = Vanish{100, VanishMode::FallSilent};
    auto first = std::make_unique<SimulatedAdapter>(stallingOptions);
    const QString link = workFolder_.filePath(QStringLiteral("adapter"));
    QFile::remove(link);
    Seams seams;
    // The link's presence is the adapter's.
    seams.listPorts = withPresentExtraPorts({link}, [] { return QStringList(); });
    const auto window = makeWindow(locked(kFirmware, false), seams);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);

    QVERIFY(QFile::link(first->portPath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(first->packetCount(protocol::packet::kUpload) > 100, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, link), SlotPhase::Writing, kRunWaitMs);
    QVERIFY(QFile::remove(link));
    QTRY_VERIFY_WITH_TIMEOUT(slotOf(*window, link)->leftDuringRun, kRunWaitMs);
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, link), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(slotOf(*window, link)->reason, FinishReason::PortLost);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kFailed.arg(station_text::kReasonPortLost));

    SimulatedAdapter second(holding(kImage));
    QVERIFY(QFile::link(second.portPath(), link));
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, link), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(window->slotWidgets.size(), 1);
    QCOMPARE(second.commandCount(protocol::command::kEndUpload), 1);
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    QCOMPARE(window->passedCount->text(), QStringLiteral("1"));
    QVERIFY(QFile::remove(link));
}

void StationTest::unlocked_preselectsCurrentFirmwareOfEachType()
{
    const auto window = makeWindow({}, listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->firmwareBox->count(), 2, kRunWaitMs);
    QCOMPARE(window->firmwareBox->currentText(), kFirmware);
    QVERIFY(window->typeBox->isEnabled() && window->startButton->isEnabled());
    window->typeBox->setCurrentIndex(2);
    QTRY_COMPARE_WITH_TIMEOUT(window->firmwareBox->itemText(0), QStringLiteral("g1"), kRunWaitMs);
    QCOMPARE(window->firmwareBox->currentText(), QStringLiteral("g2"));
    QCOMPARE(window->controller().state(), State::Idle);
}

void StationTest::lockedStart_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QString>("shown");
    QTest::newRow("listed") << kFirmware << true << station_text::kStatusWatching.arg(kFirmware);
    QTest::newRow("not listed") << QStringLiteral("fw 9") << true << station_text::kStatusNotListed.arg("fw 9");
    QTest::newRow("server down") << kFirmware << false << station_text::kStatusCatalogueFailed;
}

void StationTest::lockedStart()
{
    QFETCH(QString, firmware);
    QFETCH(bool, serverUp);
    QFETCH(QString, shown);
    StationOptions options = locked(firmware, false);
    options.serverUrl = server_->url();
    if (!serverUp)
        server_.reset();
    const auto window = makeWindow(options, listedPorts());
    // The window answers while the catalogue is asked.
    QCOMPARE(window->status->text(), station_text::kStatusDownloading);
    QTRY_COMPARE_WITH_TIMEOUT(window->status->text(), shown, kRunWaitMs);
    const State expected = serverUp && firmware == kFirmware ? State::Watching : State::Idle;
    QCOMPARE(window->controller().state(), expected);
    QCOMPARE(QFile::exists(kStationImageFile), expected == State::Watching);
    QCOMPARE(window->startButton->isEnabled(), expected == State::Idle);
    QCOMPARE(window->stopButton->isEnabled(), expected == State::Watching);
}

void StationTest::signedImages_onlyThoseOfTheKeyGoOut_data()
{
    QTest::addColumn<bool>("servedByTheKey");
    QTest::addColumn<bool>("keptByTheKey");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<SlotPhase>("phase");
    const QString watching = station_text::kStatusWatching.arg(kFirmware);
    QTest::newRow("signed with the key") << true << true << watching << SlotPhase::Passed;
    QTest::newRow("signed with another key") << false << false << station_text::kStatusDownloadFailed
                                             << SlotPhase::Free;
    // The upload checks again what it is about to send.
    QTest::newRow("signature swapped for another key's after the download")
        << true << false << watching << SlotPhase::Failed;
}

void StationTest::signedImages_onlyThoseOfTheKeyGoOut()
{
    QFETCH(bool, servedByTheKey);
    QFETCH(bool, keptByTheKey);
    QFETCH(QString, shown);
    QFETCH(SlotPhase, phase);
    const QString imageName = kFirmware + ".bin";
    server_->addSignature(1, kFirmware, (servedByTheKey ? vendor_ : stranger_)->sign(kImage, imageName));
    StationOptions options = locked(kFirmware, false);
    options.publicKey = vendor_->publicKey();
    const auto window = makeWindow(options, listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->status->text(), shown, kRunWaitMs);
    if (phase == SlotPhase::Free) {
        QCOMPARE(window->controller().state(), State::Idle);
        QVERIFY(!QFile::exists(kStationImageFile));
        return;
    }
    if (!keptByTheKey) {
        QFile signature(signatureFilePath(kStationImageFile));
        QVERIFY(signature.open(QIODevice::WriteOnly));
        signature.write(stranger_->sign(kImage, imageName));
    }
    SimulatedAdapter adapter(holding(kImage));
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), phase, kRunWaitMs);
    if (phase == SlotPhase::Passed) {
        QCOMPARE(adapter.receivedImage(), kImage);
    } else {
        QCOMPARE(slotOf(*window, adapter.portPath())->reason, FinishReason::Image);
        QCOMPARE(adapter.startCommandCount(), 0);
    }
}

void StationTest::lockedMode_refusesChanges()
{
    const auto window = makeWindow(locked(QStringLiteral("fw 2"), true), listedPorts());
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    for (QWidget *setting : std::initializer_list<QWidget *>{window->typeBox, window->firmwareBox, window->verifyBox})
        QVERIFY(!setting->isEnabled());
    QTest::keyClick(window->typeBox, Qt::Key_Down);
    QTest::keyClick(window->firmwareBox, Qt::Key_Up);
    QTest::mouseClick(window->verifyBox, Qt::LeftButton);
    QCOMPARE(window->typeBox->currentIndex(), 0);
    QCOMPARE(window->firmwareBox->currentText(), QStringLiteral("fw 2"));
    QVERIFY(window->verifyBox->isChecked());

    // Stop and Start remain, and start again with the locked settings.
    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, kRunWaitMs);
    for (QWidget *setting : std::initializer_list<QWidget *>{window->typeBox, window->firmwareBox, window->verifyBox})
        QVERIFY(!setting->isEnabled());
    QFile::remove(kStationImageFile);
    window->startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    QCOMPARE(fileContent(kStationImageFile), testImage(64, 5));
}

void StationTest::stopDuringFourTransfers_leavesNoThreadAndNoOpenPort()
{
    const auto window = makeWindow(locked(kFirmware, true), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    AdapterOptions silent;
    silent.silent = true;
    std::vector<std::unique_ptr<SimulatedAdapter>> adapters;
    QList<int> handlesBefore;
    for (int i = 0; i < 4; ++i) {
        adapters.push_back(std::make_unique<SimulatedAdapter>(silent));
        handlesBefore << openHandlesOn(adapters.back()->portPath());
    }
    const int threadsBefore = threadCount();
    for (const auto &adapter : adapters)
        listed_ << adapter->portPath();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(adapters.begin(), adapters.end(),
                                         [](const auto &adapter) { return adapter->startCommandCount() > 0; }),
                             kRunWaitMs);
    QCOMPARE(window->controller().runningTransfers(), 4);

    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, 5000);
    QCOMPARE(window->controller().runningTransfers(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 5000);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(openHandlesOn(adapters[i]->portPath()), handlesBefore[i]);
        QCOMPARE(window->slotWidgets[i]->statusText(), station_text::kFailed.arg(station_text::kReasonStopped));
    }
    QCOMPARE(window->failedCount->text(), QStringLiteral("4"));
}

void StationTest::closingWhileServerHolds_endsWithinASecond_data()
{
    QTest::addColumn<bool>("lockedStart");
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("catalogue refresh, window closed") << false << true;
    QTest::newRow("image download, window closed") << true << true;
    QTest::newRow("image download, window destroyed") << true << false;
}

void StationTest::closingWhileServerHolds_endsWithinASecond()
{
    QFETCH(bool, lockedStart);
    QFETCH(bool, closeFirst);
    // Each held request would last the server's whole hold past the close.
    server_->hold([lockedStart](const httplib::Request &request) {
        return !lockedStart || request.path == server_api::kImagePath;
    });
    auto window = makeWindow(lockedStart ? locked(kFirmware, false) : StationOptions(), listedPorts());
    window->show();
    QTRY_COMPARE(server_->waiting(), 1);
    QElapsedTimer closing;
    closing.start();
    if (closeFirst)
        window->close();
    window.reset();
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    server_->release();
    QVERIFY(!QFile::exists(kStationImageFile));
}

void StationTest::reportCsv_quotesFieldsThatNeedIt_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("space") << QStringLiteral("v2.3 beta") << QByteArray("v2.3 beta");
    QTest::newRow("comma") << QStringLiteral("v2,3") << QByteArray("\"v2,3\"");
    QTest::newRow("quote") << QStringLiteral("v\"2\"") << QByteArray("\"v\"\"2\"\"\"");
    QTest::newRow("line break") << QStringLiteral("v2\n3") << QByteArray("\"v2\n3\"");
    QTest::newRow("carriage return inside") << QStringLiteral("v2\r3") << QByteArray("\"v2\r3\"");
    // A spreadsheet would run these as formulas.
    QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"x\")") << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
    QTest::newRow("plus") << QStringLiteral("+1") << QByteArray("\"'+1\"");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("\"'\t=1\"");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("sign inside") << QStringLiteral("v2-rc=1") << QByteArray("v2-rc=1");
}

void StationTest::reportCsv_quotesFieldsThatNeedIt()
{
    QFETCH(QString, firmware);
    QFETCH(QByteArray, field);
    UnitRecord unit;
    unit.time = QDateTime(QDate(2026, 3, 1), QTime(9, 30), QTimeZone(3 * 3600));
    unit.port = QStringLiteral("COM5");
    unit.firmware = firmware;
    unit.result = QStringLiteral("passed");
    unit.seconds = 4.5;
    unit.accepted = 324;
    const QByteArray report = unitReportCsv({unit});
    QCOMPARE(report.mid(report.indexOf("\r\n") + 2),
             "2026-03-01T09:30:00+03:00,COM5,," + field + ",,passed,4.500,324,0\r\n");
}

void StationTest::slotText_data()
{
    QTest::addColumn<SlotPhase>("phase");
    QTest::addColumn<int>("secondsIn");
    QTest::addColumn<QString>("text");
    QTest::newRow("waiting counts the minute down") << SlotPhase::Waiting << 15 << QStringLiteral("Ожидание включения: 45 с");
    QTest::newRow("waiting past the minute") << SlotPhase::Waiting << 75 << QStringLiteral("Ожидание включения: 0 с");
    QTest::newRow("writing: percent, speed, time left")
        << SlotPhase::Writing << 2 << QStringLiteral("Запись 25% · 1.0 КБ/с · осталось 6 с");
    QTest::newRow("verifying") << SlotPhase::Verifying << 2 << QStringLiteral("Проверка 25%");
}

void StationTest::slotText()
{
    QFETCH(SlotPhase, phase);
    QFETCH(int, secondsIn);
    QFETCH(QString, text);
    SlotState slot;
    slot.phase = phase;
    slot.totalBytes = 8192;
    slot.bytesDone = 2048;
    const Clock::Instant now = systemClock().now();
    slot.phaseSince = now - std::chrono::seconds(secondsIn);
    QCOMPARE(slotStatusText(slot, now), text);
}

QTEST_MAIN(StationTest)

#include "station_test.moc"
