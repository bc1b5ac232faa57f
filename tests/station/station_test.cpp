/*
 * Runs the station window with its controller against a local catalogue server and simulated
 * adapters, then compares what the window shows with the report, the journal and what the adapters
 * received. A case plugs or unplugs an adapter by editing listed_, which the station reads through
 * the listPorts seam, so the effect comes later and is waited for with the QTRY macros. The usual
 * order is to make the window, wait until it watches, list a port, and wait for the slot's phase.
 * init() gives each case a new server and removes the files left by the one before, because image,
 * journal and reports are found by relative path in a folder that the cases share.
 */
#include "adapter-sim/simulated_adapter.h"
#include "device/protocol.h"
#include "firmware/server_api.h"
#include "image/image_signature.h"
#include "line/attempt_ledger.h"
#include "ports/extra_ports.h"
#include "station/server_failure_text.h"
#include "station/slot_text.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/station_window.h"
#include "support/catalogue_server.h"
#include "support/csv_columns.h"
#include "support/json_lines.h"
#include "support/scripted_line.h"
#include "support/signed_manifest.h"
#include "support/test_image.h"
#include "support/window_test_start.h"
#include "translations/language.h"
#include "ui/window_styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// An upper limit, not a delay: the QTRY macros go on as soon as their condition holds, so a large
// value costs time only when a case fails.
constexpr int kRunWaitMs = 30000;
// The language case has this name written out in its expected status lines, so a change here must
// be made there too.
const QString kFirmware = QStringLiteral("fw 1");
// The size matters to other cases: 2000 bytes go out as 250 accepted packets of 8 bytes, which the
// report case expects, and the adapters that vanish after 20 or 100 packets must do so before the
// last one.
const QByteArray kImage = testImage(2000, 4);

using State = StationController::State;

// A file that is missing or cannot be opened reads the same as an empty one, so the caller's
// comparison fails and nothing has to be checked here.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leaves serverUrl empty for makeWindow to fill in. The type is 1, whose images init() adds; a
// case that needs another type overwrites settings.type afterwards.
StationOptions locked(const QString &firmware, bool verify)
{
    StationOptions options;
    // Filled by position: type, firmware, verify.
    options.settings = {1, firmware, verify};
    options.locked = true;
    return options;
}

// Sets what the simulated adapter contains before the station touches it. Each call returns its
// own options, so a case can add faults to them without affecting another adapter.
AdapterOptions holding(const QByteArray &firmware)
{
    AdapterOptions options;
    options.firmware = firmware;
    return options;
}

// Everything this process holds open on `path`'s device.
int openHandlesOn(const QString &path)
{
    // The entries in /proc point at the real device, so a symbolic link must be resolved before
    // comparing. A path that no longer exists resolves to an empty string, so the device has to
    // exist when this is called.
    const QString device = QFileInfo(path).canonicalFilePath();
    int count = 0;
    // Each open descriptor is a symbolic link here. QDir::System is needed because Qt lists links
    // to devices as system entries and would leave them out with QDir::Files alone.
    for (const QFileInfo &entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (entry.symLinkTarget() == device)
            ++count;
    }
    // Handles that the simulator holds in this same process are counted too, so the number means
    // something only next to one taken earlier for the same path.
    return count;
}

// The run's report as it stands in reports/ now: a row per attempt.
QList<CsvRow> reportRows()
{
    const QStringList files = QDir(QStringLiteral("reports")).entryList({QStringLiteral("station-*.csv")}, QDir::Files);
    // With no file, or with the files of two shifts, the answer is an empty list and not a guess
    // at the right file. A case that starts a second shift therefore reads its report through the
    // controller's path.
    if (files.size() != 1)
        return {};
    return csvRows(fileContent(QStringLiteral("reports/") + files.first()));
}

// Needs a question that is a child of the window and does not block the code that opened it, since
// the answer is given after that code has returned. One question at a time: the first message box
// found is the one answered.
void answerQuestion(QWidget *window, QMessageBox::StandardButton answer)
{
    QMessageBox *question = nullptr;
    // On a timeout the macro leaves this helper only, before the null pointer is used; the calling
    // case runs on with the failure recorded.
    QTRY_VERIFY((question = window->findChild<QMessageBox *>()) != nullptr);
    question->button(answer)->click();
}

// Linux keeps one folder per thread here. The test's own threads are included, so callers compare
// against an earlier count and not against a fixed number.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

// Lets addColumn and QFETCH carry these types as test data. The macro has to stand at global
// scope, outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(SlotPhase)
Q_DECLARE_METATYPE(FirmwareFailure)

class StationTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds its cases through these slots and runs them in the order declared:
    // initTestCase once, init and cleanup around every case and every data row. A slot ending in
    // _data supplies the rows for the slot of the same name without the ending, so the two must be
    // renamed together.
    void initTestCase();
    void init();
    void cleanup();
    void passedAndFailed_showTheirVerdictsAndTheCounts();
    void everyAttempt_isARowOfTheShiftsReport();
    void stopAndStart_keepTheShift_aNewShiftOnlyWhenConfirmed_attemptsGoOn();
    void adapterPluggedDuringDownload_isServed_portsOfTheComputerLeftAlone();
    void refusingAdapter_failsRefused_andRetryRunsItAgain();
    void fastUnplugOfFailedSlot_keepsItRedWithItsReason();
    void stopDuringHeldDownload_endsWithinASecond();
    void scannedLabels_goInOrder_andAnAdapterWithoutOneWaits();
    void retry_returnsTheFocusToTheLabelField();
    void askedLabels_adaptersPluggedBeforeStartWaitForTheirLabel();
    void unitRetriedTwice_countsOnce_withFirstPassAndFinalYields();
    void stoppedVerification_isStoppedWithVerifiedNo();
    void thirtyTwoSlots_failedOnesInView_data();
    void thirtyTwoSlots_failedOnesInView();
    void serverFailureText_data();
    void serverFailureText();
    void closingDuringAWrite_asksFirst_thenStopsAndRecordsEveryUnit();
    void helpAndVersion_withoutADisplay_data();
    void helpAndVersion_withoutADisplay();
    void unknownLanguage_isAUsageErrorNamingTheLanguages();
    void silentAdapter_failsWithNoAnswer();
    void unpluggedMidWrite_failsPortLost_andReturnGetsFreshRun();
    void unlocked_preselectsCurrentFirmwareOfEachType();
    void lockedStart_data();
    void lockedStart();
    void keyedStart_refusesMisfiledTypeFlashesGoodOne_data();
    void keyedStart_refusesMisfiledTypeFlashesGoodOne();
    void lockedMode_refusesChanges();
    void stopDuringFourTransfers_leavesNoThreadAndNoOpenPort_andStartRunsThemAgain();
    void signedImages_onlyThoseOfTheKeyGoOut_data();
    void signedImages_onlyThoseOfTheKeyGoOut();
    void closingWhileServerHolds_endsWithinASecond_data();
    void closingWhileServerHolds_endsWithinASecond();
    void passedSlot_showsTheReportedNameWholeWhenNarrow_data();
    void passedSlot_showsTheReportedNameWholeWhenNarrow();
    void language_verdictsCountersAndReasons_data();
    void language_verdictsCountersAndReasons();

private:
    // Only declared here; the body stands further down, next to the helper that fills it.
    struct PassedAndFailed;
    void runPassedAndFailed(PassedAndFailed &units);
    Seams listedPorts();
    std::unique_ptr<StationWindow> makeWindow(StationOptions options, Seams seams);
    const SlotState *slotOf(StationWindow &window, const QString &port) const;
    SlotPhase phaseOf(StationWindow &window, const QString &port) const;

    // Lives as long as the test object, so its work folder and keys are shared by the cases.
    WindowTestStart start_;
    // Null between cases, and in the lockedStart row that takes the server down before the window
    // is made.
    std::unique_ptr<CatalogueServer> server_;
    // The ports that the station is told exist. Adding a path plugs an adapter in and removing it
    // pulls the plug, but the station notices only when it next asks.
    QStringList listed_;
};

void StationTest::initTestCase()
{
    // An empty text means success. When this check fails Qt Test runs none of the cases, which
    // would otherwise all fail for the same reason.
    const QString failure = start_.begin();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void StationTest::init()
{
    // Several cases take the presence or absence of this file as proof of a download, so one left
    // by an earlier case would mislead them. The signature goes with it, as it belongs to that
    // image.
    QFile::remove(kStationImageFile);
    QFile::remove(signatureFilePath(kStationImageFile));
    // Cases count the journal's lines exactly, 5 in one and 6 in another, so earlier lines must
    // not remain.
    QFile::remove(QStringLiteral("journal.jsonl"));
    // Each case's units start from their first attempt.
    QFile::remove(defaultAttemptLedgerPath());
    // reportRows() answers only when there is exactly one report, so a leftover file would make it
    // return nothing.
    QDir(QStringLiteral("reports")).removeRecursively();
    // A new server also forgets the requests, holds and signatures of the case before.
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, kFirmware, kImage);
    // Only 64 bytes, which keeps the case with 32 adapters short. lockedMode_refusesChanges
    // compares the downloaded file with this same content.
    server_->addImage(1, QStringLiteral("fw 2"), testImage(64, 5));
    server_->setCurrent(1, kFirmware);
    server_->addImage(3, QStringLiteral("g1"), testImage(16, 5));
    server_->addImage(3, QStringLiteral("g2"), testImage(16, 6));
    // The current image is deliberately not the first in the list: a box that merely selected its
    // first entry would show g1.
    server_->setCurrent(3, QStringLiteral("g2"));
    // A port present at the start is no adapter.
    listed_ = {QStringLiteral("/dev/quelvar-laptop-port")};
}

void StationTest::cleanup()
{
    // The windows are locals of the cases, so they are already destroyed when their server goes.
    server_.reset();
}

Seams StationTest::listedPorts()
{
    Seams seams;
    // The list is read at each call and returned as a copy, so a later change to listed_ reaches a
    // station that is already running. Capturing this is enough because the test object outlives
    // the windows.
    seams.listPorts = [this] { return listed_; };
    return seams;
}

std::unique_ptr<StationWindow> StationTest::makeWindow(StationOptions options, Seams seams)
{
    // A URL that the case has set is kept. A case that destroys the server first must set it,
    // since server_ is null by then and cannot be asked.
    if (options.serverUrl.isEmpty())
        options.serverUrl = server_->url();
    return std::make_unique<StationWindow>(std::move(seams), std::move(options));
}

// Returns null when the port has no slot. Use the pointer at once and do not keep it while events
// run, as the controller may change its list. Cases that use it unchecked have first waited for a
// phase that only an existing slot can have.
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
    // No slot and an emptied slot look the same to the caller, so waiting for Free after an unplug
    // is satisfied by either.
    return slot ? slot->phase : SlotPhase::Free;
}

// A verifying station with one adapter that passes (its USB details listed) and one that differs
// (nothing listed), each run to its verdict.
struct StationTest::PassedAndFailed {
    // Shared by three cases that start from the same two verdicts. The struct owns the adapters as
    // well as the window, so a case keeps the whole scene alive with one local.
    SimulatedAdapter good{holding(kImage)};
    SimulatedAdapter different{[] {
        AdapterOptions options = holding(kImage);
        // One differing packet is enough: the verification fails, and the report gives the result
        // as "differs".
        options.differentPacket[3] = AdapterOptions::kAlways;
        return options;
    }()};
    // Declared last so that it is destroyed first, while the adapters and the struct that
    // describePort refers to still exist.
    std::unique_ptr<StationWindow> window;
};

// Fills the struct in place, since the seam below keeps a reference to it; it must not be copied
// or moved while the window lives. The checks in here leave only this helper when they fail, so a
// caller has to ask whether the test has failed before it goes on.
void StationTest::runPassedAndFailed(PassedAndFailed &units)
{
    Seams seams = listedPorts();
    seams.describePort = [&units](const QString &port) {
        // The second adapter gets empty details on purpose. Without a serial number it is
        // identified by its port, which the report case checks.
        return port == units.good.portPath() ? PortDetails{"A10K3Z7Q", "Maker", "USB UART", "1-1.2"} : PortDetails{};
    };
    units.window = makeWindow(locked(kFirmware, true), seams);
    StationWindow &window = *units.window;
    QTRY_COMPARE_WITH_TIMEOUT(window.controller().state(), State::Watching, kRunWaitMs);
    // Added only once the window exists: a port listed at the start would be taken for one of the
    // computer's own and never served.
    listed_ << units.good.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(window, units.good.portPath()), SlotPhase::Passed, kRunWaitMs);
    // Each attempt is in the shift's file as soon as it is done.
    QCOMPARE(reportRows().size(), 1);
    // Plugged in after the first verdict, which fixes the order that the callers rely on: slot 0
    // and row 0 are the passed adapter, slot 1 and row 1 the failed one.
    listed_ << units.different.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(window, units.different.portPath()), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(reportRows().size(), 2);
}

void StationTest::passedAndFailed_showTheirVerdictsAndTheCounts()
{
    PassedAndFailed units;
    runPassedAndFailed(units);
    // A failed check in the helper does not end this case, and units.window may still be null or a
    // slot missing.
    if (QTest::currentTestFailed())
        return;
    StationWindow &window = *units.window;
    // The file kept on disk must be the served image byte for byte, since the uploads are made
    // from it.
    QCOMPARE(fileContent(kStationImageFile), kImage);
    QCOMPARE(window.slotWidgets.size(), 2);
    QCOMPARE(window.slotWidgets[0]->statusText(), station_text::kPassed);
    QCOMPARE(window.slotWidgets[0]->verdictText(), station_text::kVerdictPassed);
    QCOMPARE(window.slotWidgets[1]->verdictText(), station_text::kVerdictFailed);
    QCOMPARE(window.slotWidgets[0]->identityText(), QStringLiteral("S/N A10K3Z7Q · Maker · USB UART · 1-1.2"));
    QVERIFY(window.slotWidgets[0]->colour() == style::kColourSuccess);
    QVERIFY(window.slotWidgets[1]->colour() == style::kColourFailed);
    // One end command means that the upload ran to its end once and was not repeated for the
    // verification.
    QCOMPARE(units.good.commandCount(protocol::command::kEndUpload), 1);
    QCOMPARE(window.passedCount->text(), QStringLiteral("1"));
    QCOMPARE(window.failedCount->text(), QStringLiteral("1"));
    QCOMPARE(window.stoppedCount->text(), QStringLiteral("0"));
    QCOMPARE(window.totalCount->text(), QStringLiteral("2"));
    // One passed unit of two gives 50%. The first-pass yield is the same here because neither unit
    // was tried twice; unitRetriedTwice covers the case where the two differ.
    QCOMPARE(window.yieldValue->text(), QStringLiteral("50%"));
    QCOMPARE(window.firstPassYieldValue->text(), QStringLiteral("50%"));

    // Two operations per adapter and the name query of the one that passed, each recorded as the
    // station's with its type and firmware.
    const QList<Json> journal = jsonLines(fileContent(QStringLiteral("journal.jsonl")));
    QCOMPARE(journal.size(), 5);
    for (const Json &line : journal) {
        // A key missing from the line reads as an empty string, so the comparison fails and names
        // the difference.
        QCOMPARE(line.value("program", ""), "quelvar-station");
        QCOMPARE(line.value("type", ""), "ccs->gbt");
        QCOMPARE(QString::fromStdString(line.value("firmware", "")), kFirmware);
    }
}

void StationTest::everyAttempt_isARowOfTheShiftsReport()
{
    PassedAndFailed units;
    runPassedAndFailed(units);
    if (QTest::currentTestFailed())
        return;
    StationWindow &window = *units.window;
    // Two rows are already written at this point, so the file has to be renamed, not just named.
    // The space and the slash turn into underscores, WO/17 into WO_17, as a slash would otherwise
    // start a folder.
    window.controller().setShiftStaff(QStringLiteral("Иванова А."), QStringLiteral("WO/17"));
    // The operator and the work order name the file, rows written before them included.
    QVERIFY2(window.controller().report().path().endsWith(QStringLiteral("-Иванова_А.-WO_17.csv")),
             qPrintable(window.controller().report().path()));
    const QString reportPath = start_.workFolder.filePath(QStringLiteral("report.csv"));
    // An empty text means that the copy was saved; otherwise it would hold the reason.
    QCOMPARE(window.saveReport(reportPath), QString());
    const QByteArray saved = fileContent(reportPath);
    // Compares the exact bytes, so the columns' names, their order and the line ending are all
    // fixed. The checks below find their columns by name and would not notice a changed order.
    QVERIFY(saved.startsWith("time,port,serial number,firmware,sha256,result,seconds,accepted,refused,type,verified,"
                             "name,manufacturer,product,location,label,attempt,unit,wait,transfer,shift,started,"
                             "operator,work order\r\n"));
    const QList<CsvRow> rows = csvRows(saved);
    QCOMPARE(rows.size(), 2);
    const CsvRow &passed = rows[0];
    const QString shift = window.controller().shift().id.toString(QUuid::WithoutBraces);
    // The operator and the work order are empty although they are set by now: this row was written
    // earlier, and naming the staff renames the file without rewriting its rows.
    const QHash<QString, QString> expected{
        {"port", units.good.portPath()}, {"serial number", "A10K3Z7Q"}, {"firmware", kFirmware},
        {"sha256", QString::fromLatin1(QCryptographicHash::hash(kImage, QCryptographicHash::Sha256).toHex())},
        {"result", "passed"}, {"accepted", "250"}, {"refused", "0"}, {"type", "ccs->gbt"}, {"verified", "yes"},
        {"name", ""}, {"manufacturer", "Maker"}, {"product", "USB UART"}, {"location", "1-1.2"}, {"label", ""},
        {"attempt", "1"}, {"unit", "A10K3Z7Q"}, {"shift", shift}, {"operator", ""}, {"work order", ""}};
    for (auto column = expected.cbegin(); column != expected.cend(); ++column)
        QCOMPARE(passed.value(column.key()), column.value());
    const QDateTime finished = QDateTime::fromString(passed["time"], Qt::ISODate);
    QVERIFY(finished.isValid());
    // Equal times are accepted, as a short attempt can start and finish within the same written
    // second.
    QVERIFY(QDateTime::fromString(passed["started"], Qt::ISODate) <= finished);
    // The whole attempt is the wait for the image plus the transfer.
    QVERIFY(passed["transfer"].toDouble() > 0);
    // Three separately rounded numbers are compared, so they need not add up exactly. Rounding to
    // a thousandth leaves up to 0.0005 in each, together 0.0015.
    QVERIFY(qAbs(passed["seconds"].toDouble() - passed["wait"].toDouble() - passed["transfer"].toDouble()) < 0.0015);
    const CsvRow &failed = rows[1];
    QCOMPARE(failed["port"], units.different.portPath());
    QCOMPARE(failed["result"], QStringLiteral("differs"));
    // The column tells three outcomes apart: "yes" when the content matched, "failed" when it
    // differed, and "no" when no verification was completed.
    QCOMPARE(failed["verified"], QStringLiteral("failed"));
    // Without a label or a USB serial number, a unit is its port, with a number no other unit has.
    QVERIFY2(failed["unit"].startsWith(units.different.portPath() + QStringLiteral("#") + shift),
             qPrintable(failed["unit"]));

    // The rows after the operator came carry the names.
    listed_.removeAll(units.good.portPath());
    // The station must see the port gone before it returns. If it were removed and added between
    // two looks at the list, nothing would seem to have changed and no new attempt would begin.
    QTRY_COMPARE(phaseOf(window, units.good.portPath()), SlotPhase::Free);
    listed_ << units.good.portPath();
    // Waits for the third row itself, because the row is what is examined next.
    QTRY_COMPARE_WITH_TIMEOUT(reportRows().size(), 3, kRunWaitMs);
    const CsvRow again = reportRows().value(2);
    QCOMPARE(again["operator"], QStringLiteral("Иванова А."));
    QCOMPARE(again["work order"], QStringLiteral("WO/17"));
    // The same USB serial number makes it the same unit, so its second attempt is number 2
    // although the adapter was unplugged in between.
    QCOMPARE(again["attempt"], QStringLiteral("2"));
}

void StationTest::stopAndStart_keepTheShift_aNewShiftOnlyWhenConfirmed_attemptsGoOn()
{
    PassedAndFailed units;
    runPassedAndFailed(units);
    if (QTest::currentTestFailed())
        return;
    StationWindow &window = *units.window;
    // Taken before the stop, to be compared twice: equal after Stop and Start, different after a
    // confirmed new shift.
    const QString reportFile = window.controller().report().path();
    const QUuid shift = window.controller().shift().id;
    window.stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.controller().state(), State::Idle, kRunWaitMs);
    window.startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.controller().state(), State::Watching, kRunWaitMs);
    // Stop and Start must not reset the counters: still two units, one of them failed.
    QCOMPARE(window.totalCount->text(), QStringLiteral("2"));
    QCOMPARE(window.failedCount->text(), QStringLiteral("1"));
    QCOMPARE(window.controller().report().path(), reportFile);
    QCOMPARE(window.controller().shift().id, shift);

    // A new shift only when the operator confirms: counters from zero, and a new file.
    window.newShiftButton->click();
    // Declining leaves the shift as it was, which the unchanged total shows.
    answerQuestion(&window, QMessageBox::No);
    QCOMPARE(window.totalCount->text(), QStringLiteral("2"));
    window.newShiftButton->click();
    answerQuestion(&window, QMessageBox::Yes);
    QCOMPARE(window.totalCount->text(), QStringLiteral("0"));
    QCOMPARE(window.passedCount->text(), QStringLiteral("0"));
    // With no finished unit there is nothing to divide by, so the yield has its own text and is
    // not shown as 0%.
    QCOMPARE(window.yieldValue->text(), station_text::kNoYield);
    QVERIFY(window.controller().report().path() != reportFile);
    QVERIFY(window.controller().shift().id != shift);

    // The same unit in the new shift goes on with its attempts.
    listed_.removeAll(units.good.portPath());
    QTRY_COMPARE(phaseOf(window, units.good.portPath()), SlotPhase::Free);
    listed_ << units.good.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(window, units.good.portPath()), SlotPhase::Passed, kRunWaitMs);
    // The folder now holds the reports of two shifts, and reportRows() would return nothing, so
    // the new file is opened by its path.
    QFile report(window.controller().report().path());
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QList<CsvRow> rows = csvRows(report.readAll());
    QCOMPARE(rows.size(), 1);
    // The number continues from the earlier shift, while the counter below starts again: attempts
    // belong to the unit, counts to the shift.
    QCOMPARE(rows[0]["attempt"], QStringLiteral("2"));
    QCOMPARE(rows[0]["shift"], window.controller().shift().id.toString(QUuid::WithoutBraces));
    QCOMPARE(window.passedCount->text(), QStringLiteral("1"));

    // And after the program is started again.
    units.window.reset();
    // Leaves only the restarted station's report for reportRows() to find. The attempt ledger is
    // not removed, and attempt 3 below can come only from there.
    QDir(QStringLiteral("reports")).removeRecursively();
    // Must happen before the new window is made, or the port would be taken for one of the
    // computer's own. The other adapter stays listed for just that effect: the restarted station
    // ignores it, so a single row appears.
    listed_.removeAll(units.good.portPath());
    Seams seams = listedPorts();
    seams.describePort = [](const QString &) { return PortDetails{"A10K3Z7Q", {}, {}, {}}; };
    const auto restarted = makeWindow(locked(kFirmware, true), seams);
    QTRY_COMPARE_WITH_TIMEOUT(restarted->controller().state(), State::Watching, kRunWaitMs);
    listed_ << units.good.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(reportRows().size(), 1, kRunWaitMs);
    QCOMPARE(reportRows().value(0).value(QStringLiteral("attempt")), QStringLiteral("3"));
}

void StationTest::adapterPluggedDuringDownload_isServed_portsOfTheComputerLeftAlone()
{
    // Requests that match are kept unanswered until release(). Only the image is held; the
    // catalogue still answers, so the station gets as far as downloading.
    server_->hold([](const httplib::Request &request) { return request.path == server_api::kImagePath; });
    SimulatedAdapter adapter(holding(kImage));
    const auto window = makeWindow(locked(kFirmware, false), listedPorts());
    // Checked without waiting: the window names the unused ports as soon as it is made, without
    // their folder.
    QCOMPARE(window->unusedPorts->text(), station_text::kUnusedPorts.arg(QStringLiteral("quelvar-laptop-port")));
    // The request has reached the server and is being held, so the download is certainly under way
    // when the adapter is plugged in.
    QTRY_COMPARE(server_->waiting(), 1);
    QCOMPARE(window->status->text(), station_text::kStatusDownloading);
    // The slot is there at once and says what it waits for.
    listed_ << adapter.portPath();
    QTRY_COMPARE(window->slotWidgets.size(), 1);
    QCOMPARE(phaseOf(*window, adapter.portPath()), SlotPhase::WaitingForImage);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kWaitingForImage);
    // A slot that waits for the image already counts as in progress, before anything is sent to
    // its adapter.
    QCOMPARE(window->inProgressCount->text(), QStringLiteral("1"));
    server_->release();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(adapter.commandCount(protocol::command::kEndUpload), 1);
    QCOMPARE(window->slotWidgets.size(), 1);
    // One list request for the try, then the image.
    const QStringList requests = server_->requests();
    // The adapter that came during the download must not cause a second catalogue request.
    QCOMPARE(requests.filter(QString::fromLatin1(server_api::kListPath)).size(), 1);
    // The computer's own port, once gone, is an adapter port when it comes back: no longer named.
    listed_.removeFirst();
    QTRY_VERIFY(window->unusedPorts->isHidden());
    // The adapter came while the image was held back, so some of its attempt has to be recorded as
    // waiting.
    const QString wait = reportRows().value(0).value(QStringLiteral("wait"));
    QVERIFY2(wait.toDouble() > 0, qPrintable(wait));
}

void StationTest::refusingAdapter_failsRefused_andRetryRunsItAgain()
{
    AdapterOptions refusing = holding(kImage);
    refusing.rejectAll = true;
    SimulatedAdapter adapter(refusing);
    const auto window = makeWindow(locked(kFirmware, false), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(slotOf(*window, adapter.portPath())->reason, FinishReason::Refused);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kFailed.arg(reasonText(FinishReason::Refused)));
    QCOMPARE(reportRows().value(0).value(QStringLiteral("result")), QStringLiteral("refused"));
    QPushButton *retry = window->slotWidgets[0]->retryButton();
    // This window is never shown, so isVisible() would be false whatever its state. isVisibleTo()
    // tells whether the button would show if the window did.
    QVERIFY(retry->isVisibleTo(window.get()) && retry->isEnabled());

    retry->click();
    // The second start command is awaited first. Right after the click the slot can still be
    // Failed from the first attempt, and waiting for that phase alone could succeed before the
    // retry has begun.
    QTRY_COMPARE_WITH_TIMEOUT(adapter.startCommandCount(), 2, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Failed, kRunWaitMs);
    // The counter holds units and the report holds attempts: one failed unit, two rows.
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    QCOMPARE(reportRows().size(), 2);
    QCOMPARE(reportRows().value(1).value(QStringLiteral("attempt")), QStringLiteral("2"));

    // Unplugged, it cannot run again, and the button says why.
    listed_.removeAll(adapter.portPath());
    QTRY_VERIFY(!retry->isEnabled());
    QCOMPARE(retry->toolTip(), station_text::kRetryUnplugged);
    // Unlike a passed slot, which becomes free when its adapter goes, a failed one stays so that
    // its reason can still be read.
    QCOMPARE(phaseOf(*window, adapter.portPath()), SlotPhase::Failed);
}

void StationTest::fastUnplugOfFailedSlot_keepsItRedWithItsReason()
{
    // The cable is pulled mid-write: the upload fails at once, before the port check misses the port.
    AdapterOptions pulled = holding(kImage);
    // 20 packets are well short of the image's 250, so the cut falls inside the upload.
    pulled.vanish = Vanish{20, VanishMode::ClosePort};
    auto adapter = std::make_unique<SimulatedAdapter>(pulled);
    const auto window = makeWindow(locked(kFirmware, false), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    const QString port = adapter->portPath();
    listed_ << port;
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, port), SlotPhase::Failed, kRunWaitMs);
    // Kept for comparison: the later look that finds the port gone must not replace the first
    // reason with another.
    const QString failedText = window->slotWidgets[0]->statusText();

    // The next adapter's slot appears at the same look that misses the pulled one.
    SimulatedAdapter next(holding(kImage));
    listed_.removeAll(port);
    listed_ << next.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(window->slotWidgets.size(), 2, kRunWaitMs);
    QCOMPARE(phaseOf(*window, port), SlotPhase::Failed);
    QCOMPARE(window->slotWidgets[0]->statusText(), failedText);
    QVERIFY(window->slotWidgets[0]->colour() == style::kColourFailed);
}

void StationTest::stopDuringHeldDownload_endsWithinASecond()
{
    server_->hold([](const httplib::Request &request) { return request.path == server_api::kImagePath; });
    const auto window = makeWindow(locked(kFirmware, false), listedPorts());
    // Stop has to hit a download that is really waiting; clicked earlier, it might end the station
    // before the request was made.
    QTRY_COMPARE(server_->waiting(), 1);
    QElapsedTimer stopping;
    stopping.start();
    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, 1000);
    // The limit above starts counting only after click() has returned. This timer was started
    // before it, so a handler that blocks inside the click is caught as well.
    QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(window->status->text(), station_text::kStatusStopped);
    QVERIFY(window->startButton->isEnabled());
    // The station has given up on the request, but the server still holds it; it is let go before
    // cleanup() destroys the server.
    server_->release();
}

void StationTest::scannedLabels_goInOrder_andAnAdapterWithoutOneWaits()
{
    SimulatedAdapter first(holding(kImage));
    SimulatedAdapter second(holding(kImage));
    SimulatedAdapter third(holding(kImage));
    StationOptions options = locked(kFirmware, false);
    options.askSerial = true;
    const auto window = makeWindow(options, listedPorts());
    window->show();
    // Keyboard focus exists only in an active window, so without this wait the focus checks below
    // could fail for no fault of the station.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The scanner types wherever the focus is: in the field from the start.
    QTRY_VERIFY(window->labelField->hasFocus());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    // What a barcode scanner does: the digits, then Enter; two units scanned before plugging in.
    for (const QString &label : {QStringLiteral("QV-000123"), QStringLiteral("QV-000124")}) {
        QTest::keyClicks(window->labelField, label);
        QTest::keyClick(window->labelField, Qt::Key_Return);
    }
    QVERIFY(window->labelField->text().isEmpty());
    QCOMPARE(window->controller().labelQueue(), QStringList({"QV-000123", "QV-000124"}));
    QCOMPARE(window->queuedLabels.size(), 2);
    // The same label again is refused, and said so.
    QTest::keyClicks(window->labelField, QStringLiteral("QV-000124"));
    QTest::keyClick(window->labelField, Qt::Key_Return);
    QCOMPARE(window->controller().labelQueue().size(), 2);
    QCOMPARE(window->labelMessage->text(), station_text::kLabelDuplicate.arg("QV-000124"));
    // A label scanned by mistake is taken out of the queue with its button.
    QTest::keyClicks(window->labelField, QStringLiteral("QV-999"));
    QTest::keyClick(window->labelField, Qt::Key_Return);
    QCOMPARE(window->queuedLabels.size(), 3);
    // The buttons follow the order of the queue, so the last one belongs to the label just
    // scanned.
    window->queuedLabels.last()->click();
    QTRY_COMPARE(window->controller().labelQueue(), QStringList({"QV-000123", "QV-000124"}));
    QCOMPARE(window->queuedLabels.size(), 2);
    QVERIFY(window->labelField->hasFocus());

    // Plugged in one by one, each after the slot before it has appeared. Listed together, the
    // three could be found at one look, and the order of the labels would then rest on the order
    // of the list.
    listed_ << first.portPath();
    QTRY_COMPARE(window->slotWidgets.size(), 1);
    listed_ << second.portPath();
    QTRY_COMPARE(window->slotWidgets.size(), 2);
    listed_ << third.portPath();
    QTRY_COMPARE(window->slotWidgets.size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, second.portPath()), SlotPhase::Passed, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, first.portPath()), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(slotOf(*window, first.portPath())->label, QStringLiteral("QV-000123"));
    QCOMPARE(slotOf(*window, second.portPath())->label, QStringLiteral("QV-000124"));
    // The third has no label: it waits for one, first in view, and is served once it is scanned.
    QCOMPARE(phaseOf(*window, third.portPath()), SlotPhase::WaitingForLabel);
    QCOMPARE(window->slotWidgets[2]->verdictText(), station_text::kScanLabel.arg(QFileInfo(third.portPath()).fileName()));
    QTRY_VERIFY(window->slotInView(2));
    // Waiting must happen before anything is sent: an adapter without a label has not received
    // even the start of an upload.
    QCOMPARE(third.startCommandCount(), 0);
    QTest::keyClicks(window->labelField, QStringLiteral("QV-000125"));
    QTest::keyClick(window->labelField, Qt::Key_Return);
    // With an adapter already waiting, the scanned label goes straight to it and does not stay in
    // the queue.
    QVERIFY(window->controller().labelQueue().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, third.portPath()), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(slotOf(*window, third.portPath())->label, QStringLiteral("QV-000125"));

    // An upload and a name query for each.
    const QList<Json> journal = jsonLines(fileContent(QStringLiteral("journal.jsonl")));
    QCOMPARE(journal.size(), 6);
    QStringList journalled;
    for (const Json &line : journal) {
        // The name queries are skipped; they account for the other three lines.
        if (line.value("operation", "") == "upload")
            journalled << QString::fromStdString(line.value("label", ""));
    }
    // The transfers overlap, so their journal lines may come in any order.
    journalled.sort();
    QCOMPARE(journalled, QStringList({"QV-000123", "QV-000124", "QV-000125"}));
    // The label is the unit's key.
    const QList<CsvRow> rows = reportRows();
    QCOMPARE(rows.size(), 3);
    for (const CsvRow &row : rows)
        QCOMPARE(row.value(QStringLiteral("unit")), row.value(QStringLiteral("label")));
}

void StationTest::retry_returnsTheFocusToTheLabelField()
{
    AdapterOptions refusing = holding(kImage);
    refusing.rejectAll = true;
    SimulatedAdapter adapter(refusing);
    StationOptions options = locked(kFirmware, false);
    options.askSerial = true;
    const auto window = makeWindow(options, listedPorts());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    // Scanned before the adapter is plugged in, so that it starts at once and does not stop to
    // wait for a label.
    QTest::keyClicks(window->labelField, QStringLiteral("QV-1"));
    QTest::keyClick(window->labelField, Qt::Key_Return);
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Failed, kRunWaitMs);
    // Clicked as a mouse does; whatever took the focus, the next scan lands in the field.
    window->slotWidgets[0]->retryButton()->setFocus();
    QTest::mouseClick(window->slotWidgets[0]->retryButton(), Qt::LeftButton);
    QTRY_VERIFY(window->labelField->hasFocus());
    QTRY_COMPARE_WITH_TIMEOUT(adapter.startCommandCount(), 2, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Failed, kRunWaitMs);
    // A failed unit may be labelled again; the retry kept its label.
    QCOMPARE(slotOf(*window, adapter.portPath())->label, QStringLiteral("QV-1"));
    // No adapter is waiting for a label, so it is queued. The answer also shows that the label of
    // a failed unit does not count as a duplicate, although its slot still carries it.
    QCOMPARE(window->controller().takeLabel(QStringLiteral("QV-1")), StationController::LabelOutcome::Queued);
}

void StationTest::askedLabels_adaptersPluggedBeforeStartWaitForTheirLabel()
{
    SimulatedAdapter early(holding(kImage));
    SimulatedAdapter whileStopped(holding(kImage));
    StationOptions options = locked(kFirmware, false);
    options.askSerial = true;
    // Holds the download so that the first adapter arrives before the station is ready to serve.
    server_->hold([](const httplib::Request &request) { return request.path == server_api::kImagePath; });
    const auto window = makeWindow(options, listedPorts());
    QTRY_COMPARE(server_->waiting(), 1);
    listed_ << early.portPath();
    QTRY_COMPARE(window->slotWidgets.size(), 1);
    // The image is missing too, but the slot asks for the label, the one thing the operator can
    // supply.
    QCOMPARE(phaseOf(*window, early.portPath()), SlotPhase::WaitingForLabel);
    server_->release();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, kRunWaitMs);
    // A stopped station still looks at its ports: the adapter gets a slot at once, though nothing
    // runs until Start.
    listed_ << whileStopped.portPath();
    QTRY_COMPARE(window->slotWidgets.size(), 2);
    QCOMPARE(phaseOf(*window, whileStopped.portPath()), SlotPhase::WaitingForLabel);
    window->startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);

    // The label goes to the adapter that waited longest; the other is not served meanwhile.
    QCOMPARE(window->controller().takeLabel(QStringLiteral("QV-7")), StationController::LabelOutcome::Given);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, early.portPath()), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(phaseOf(*window, whileStopped.portPath()), SlotPhase::WaitingForLabel);
    QCOMPARE(whileStopped.startCommandCount(), 0);
    QCOMPARE(reportRows().size(), 1);
    QCOMPARE(reportRows().value(0).value(QStringLiteral("label")), QStringLiteral("QV-7"));
}

void StationTest::unitRetriedTwice_countsOnce_withFirstPassAndFinalYields()
{
    AdapterOptions refusing = holding(kImage);
    refusing.rejectAll = true;
    SimulatedAdapter bad(refusing);
    SimulatedAdapter good(holding(kImage));
    SimulatedAdapter other(holding(kImage));
    Seams seams = listedPorts();
    // The first two are one unit, known by its USB serial number, moved to another port.
    seams.describePort = [&](const QString &port) {
        return PortDetails{port == other.portPath() ? "U2" : "U1", {}, {}, {}};
    };
    const auto window = makeWindow(locked(kFirmware, false), seams);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << bad.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, bad.portPath()), SlotPhase::Failed, kRunWaitMs);
    // Takes the slot's index, and returns whether the retry was accepted.
    QVERIFY(window->controller().retry(0));
    QTRY_COMPARE_WITH_TIMEOUT(bad.startCommandCount(), 2, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, bad.portPath()), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    QCOMPARE(window->yieldValue->text(), QStringLiteral("0%"));

    // Nothing waits for the failed slot to become free, since it would keep its verdict. The unit
    // comes back on a different port and is known only by its serial number.
    listed_.removeAll(bad.portPath());
    listed_ << good.portPath() << other.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, good.portPath()), SlotPhase::Passed, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, other.portPath()), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(window->passedCount->text(), QStringLiteral("2"));
    // The unit's earlier failure is taken back once it passes: failed goes from 1 to 0, and the
    // total is 2 units although there were 4 attempts.
    QCOMPARE(window->failedCount->text(), QStringLiteral("0"));
    QCOMPARE(window->totalCount->text(), QStringLiteral("2"));
    // Only U2 passed at its first attempt, 1 of 2, which gives 50%. Both units passed in the end,
    // 2 of 2, which gives 100%.
    QCOMPARE(window->firstPassYieldValue->text(), QStringLiteral("50%"));
    QCOMPARE(window->yieldValue->text(), QStringLiteral("100%"));
    // Every attempt is a row, numbered within its unit.
    QStringList attempts;
    for (const CsvRow &row : reportRows())
        attempts << QStringList{row["unit"], row["attempt"], row["result"]}.join(QLatin1Char(' '));
    // The last two adapters run side by side, so their rows may be written in either order.
    attempts.sort();
    QCOMPARE(attempts, QStringList({"U1 1 refused", "U1 2 refused", "U1 3 passed", "U2 1 passed"}));
}

void StationTest::stoppedVerification_isStoppedWithVerifiedNo()
{
    // The verification's start is never answered: it waits when Stop comes.
    AdapterOptions stalling = holding(kImage);
    // The 0 is how much of that reply is still sent: nothing.
    stalling.cutReply = CutReply{ReplyKind::VerifyStart, 0};
    SimulatedAdapter adapter(stalling);
    const auto window = makeWindow(locked(kFirmware, true), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << adapter.portPath();
    // This phase comes after the write, so Stop finds a unit that is already written but not yet
    // compared.
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Verifying, kRunWaitMs);
    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, kRunWaitMs);
    QCOMPARE(phaseOf(*window, adapter.portPath()), SlotPhase::Stopped);
    const CsvRow row = reportRows().value(0);
    QCOMPARE(row.value(QStringLiteral("result")), QStringLiteral("stopped"));
    // Not "failed": no difference was found, the comparison just never finished. For the same
    // reason the unit counts as stopped below and not as failed.
    QCOMPARE(row.value(QStringLiteral("verified")), QStringLiteral("no"));
    QCOMPARE(window->stoppedCount->text(), QStringLiteral("1"));
    QCOMPARE(window->failedCount->text(), QStringLiteral("0"));
}

void StationTest::thirtyTwoSlots_failedOnesInView_data()
{
    QTest::addColumn<QSize>("screen");
    // The rows differ only in the window's size, and each runs the whole case again with a fresh
    // server and new adapters.
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void StationTest::thirtyTwoSlots_failedOnesInView()
{
    QFETCH(QSize, screen);
    constexpr int kAdapters = 32;
    // Spread from the beginning to the end of the 32, so the failed slots are not next to each
    // other by themselves. The counts checked below follow from it: 3 failed and 32 - 3 = 29
    // passed.
    const QList<int> failing{5, 17, 30};
    std::vector<std::unique_ptr<SimulatedAdapter>> adapters;
    AdapterOptions refusing;
    refusing.rejectAll = true;
    for (int i = 0; i < kAdapters; ++i)
        adapters.push_back(std::make_unique<SimulatedAdapter>(failing.contains(i) ? refusing : AdapterOptions()));
    StationOptions options = locked(QStringLiteral("fw 2"), false);
    options.askSerial = true;
    const auto window = makeWindow(options, listedPorts());
    window->resize(screen);
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    // There are as many labels as adapters, queued before any is plugged in; with one label too
    // few, a slot would stay pending and the wait below would time out.
    for (int i = 0; i < kAdapters; ++i)
        window->controller().takeLabel(QStringLiteral("L%1").arg(i));
    for (const auto &adapter : adapters)
        listed_ << adapter->portPath();
    QTRY_COMPARE_WITH_TIMEOUT(window->slotWidgets.size(), kAdapters, kRunWaitMs);
    // True for an empty list as well, which is why the case first waits until all 32 slots exist.
    const auto finished = [&] {
        const QList<SlotState> &states = window->controller().slotStates();
        return std::none_of(states.begin(), states.end(), [](const SlotState &slot) {
            return isRunning(slot.phase) || isPending(slot.phase);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), kRunWaitMs);
    QCOMPARE(window->failedCount->text(), QStringLiteral("3"));
    QCOMPARE(window->passedCount->text(), QStringLiteral("29"));
    // slotInView() is asked once and not retried, so the events that lay out and scroll the slots
    // get time to run first.
    QTest::qWait(50);
    for (int i = 0; i < kAdapters; ++i) {
        // Goes by each slot's own phase and not by the failing indexes, so it holds even if the
        // slots are not in the adapters' order.
        if (window->controller().slotStates()[i].phase == SlotPhase::Failed)
            QVERIFY2(window->slotInView(i), qPrintable(window->slotWidgets[i]->portText()));
    }
    // No text on the station smaller than the platform's default.
    const qreal defaultSize = QApplication::font().pointSizeF();
    // Covers nested children too. A font given in pixels reports a point size of -1 and would fail
    // here, so sizes must be set in points.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisible())
            QVERIFY2(widget->font().pointSizeF() >= defaultSize, widget->metaObject()->className());
    }
}

void StationTest::serverFailureText_data()
{
    using Kind = FirmwareFailureKind;
    QTest::addColumn<FirmwareFailure>("failure");
    QTest::addColumn<QString>("words");
    // Every row has the same detail text, so only the kind and the status can make the words
    // differ. The status stays 0 for kinds that have none.
    const auto row = [](const char *name, Kind kind, const QString &words, long status = 0) {
        // The detail is the firmware layer's English; no word of it decides anything.
        QTest::newRow(name) << FirmwareFailure{kind, QStringLiteral("http://h/x: whatever the words"), status} << words;
    };
    row("nothing listens", Kind::Unreachable, station_text::kServerUnreachable);
    row("unknown host", Kind::UnknownHost, station_text::kServerUnknownHost);
    // 404 has words of its own; any other status, such as 503 in the next row, is shown with its
    // number.
    row("no such image", Kind::Status, station_text::kServerNotFound, 404);
    row("server error", Kind::Status, station_text::kServerStatus.arg(503), 503);
    row("silent or dripping", Kind::TimedOut, station_text::kServerSilent);
    row("certificate", Kind::Certificate, station_text::kServerCertificate);
    row("redirect to plain http", Kind::InsecureRedirect, station_text::kServerRedirected);
    row("reply too long", Kind::TooLong, station_text::kServerTooLong);
    row("empty image", Kind::EmptyImage, station_text::kServerEmptyImage);
    row("cannot write", Kind::CannotWrite, station_text::kCannotWriteImage);
    row("not JSON", Kind::Malformed, station_text::kServerGarbled);
    row("connection cut", Kind::Interrupted, station_text::kServerFailed);
    row("anything else", Kind::Other, station_text::kServerFailed);
    // From here on different kinds share one text: the operator is told that the image was
    // refused, whichever check of the signed catalogue refused it.
    row("no signed catalogue", Kind::NoCatalogue, station_text::kServerRefused);
    row("signature", Kind::SignatureRefused, station_text::kServerRefused);
    row("catalogue unreadable", Kind::CatalogueMalformed, station_text::kServerRefused);
    row("another type's catalogue", Kind::CatalogueOtherType, station_text::kServerRefused);
    row("expired", Kind::CatalogueExpired, station_text::kServerRefused);
    row("rolled back", Kind::CatalogueRolledBack, station_text::kServerRefused);
    row("accepted store unusable", Kind::AcceptedStoreUnusable, station_text::kServerRefused);
    row("root refused", Kind::RootRefused, station_text::kServerRefused);
    row("root expired", Kind::RootExpired, station_text::kServerRefused);
    row("kept roots broken", Kind::KeptRootsBroken, station_text::kServerRefused);
    row("not listed", Kind::NotListed, station_text::kServerRefused);
    row("withdrawn", Kind::Withdrawn, station_text::kServerRefused);
}

void StationTest::serverFailureText()
{
    QFETCH(FirmwareFailure, failure);
    QFETCH(QString, words);
    // The leading :: is needed because this method has the same name as the free function and
    // would hide it.
    QCOMPARE(::serverFailureText(failure), words);
}

void StationTest::closingDuringAWrite_asksFirst_thenStopsAndRecordsEveryUnit()
{
    AdapterOptions silent;
    // An adapter that never answers keeps its transfer running, so the window is sure to be closed
    // during a write.
    silent.silent = true;
    SimulatedAdapter adapter(silent);
    const auto window = makeWindow(locked(kFirmware, false), listedPorts());
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << adapter.portPath();
    QTRY_VERIFY_WITH_TIMEOUT(adapter.startCommandCount() > 0, kRunWaitMs);

    // This does not close the window yet: it opens the question and returns, and the answer
    // follows in the next line.
    window->close();
    answerQuestion(window.get(), QMessageBox::No);
    QVERIFY(window->isVisible());
    // The declined close must leave the transfer running, not only the window open.
    QCOMPARE(window->controller().runningTransfers(), 1);

    window->close();
    answerQuestion(window.get(), QMessageBox::Yes);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    // Needs no waiting of its own: the window disappears only after the transfers have ended, so
    // none may be left by now.
    QCOMPARE(window->controller().runningTransfers(), 0);
    QCOMPARE(reportRows().value(0).value(QStringLiteral("result")), QStringLiteral("stopped"));
    QCOMPARE(jsonLines(fileContent(QStringLiteral("journal.jsonl"))).first().value("reason", ""), "stopped");
}

void StationTest::helpAndVersion_withoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("shown");
    QTest::newRow("help") << "--help" << "--ask-serial";
    QTest::newRow("help names the languages") << "--help" << "Language of the window: ru, en";
    // The trailing space shows that something follows the name, without tying the test to a
    // version number.
    QTest::newRow("version") << "--version" << "quelvar-station ";
}

void StationTest::helpAndVersion_withoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, shown);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, because a platform that needs no display would hide the fault
    // this looks for: the program must answer before it opens any connection to a display.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(variable));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUELVAR_STATION_PATH), {option});
    // False on a timeout and also when the program could not be started.
    QVERIFY(process.waitForFinished(10000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains(shown));
}

void StationTest::unknownLanguage_isAUsageErrorNamingTheLanguages()
{
    QProcess process;
    process.start(QStringLiteral(QUELVAR_STATION_PATH), {QStringLiteral("--lang"), QStringLiteral("de")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 64);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    // The message must repeat the rejected value as well as list the accepted ones.
    QVERIFY2(error.contains(QStringLiteral("--lang: de (there are ru, en)")), qPrintable(error));
}

void StationTest::silentAdapter_failsWithNoAnswer()
{
    FakeClock clock;
    Seams seams = listedPorts();
    seams.clock = &clock;
    // Replaces the real serial line by one that runs on the fake clock, so the station's waiting
    // moves that clock and takes no real time. The clock is captured by reference and is declared
    // before the window, which therefore goes first.
    seams.makeLine = [&clock] { return std::make_unique<ScriptedLine>(clock); };
    const auto window = makeWindow(locked(kFirmware, false), seams);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);

    // No such device needs to exist: the port only has to be listed, since the scripted line takes
    // the place of opening it.
    const QString port = QStringLiteral("/dev/quelvar-silent");
    listed_ << port;
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, port), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(slotOf(*window, port)->reason, FinishReason::NoAnswer);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kFailed.arg(reasonText(FinishReason::NoAnswer)));
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    // The station has to keep trying for at least 60 seconds before it gives up. The wait above
    // allows only 30 real seconds, so the time can have passed only on the fake clock.
    QVERIFY(clock.secondsSinceOrigin(clock.now()) >= 60.0);
}

void StationTest::unpluggedMidWrite_failsPortLost_andReturnGetsFreshRun()
{
    // The adapter stops answering halfway and the upload waits on it: time to pull the plug.
    AdapterOptions stallingOptions = holding(kImage);
    // The adapter falls silent but its port stays open, so no read or write error ends the upload
    // early, and the missing port itself has to be noticed.
    stallingOptions.vanish = Vanish{100, VanishMode::FallSilent};
    auto first = std::make_unique<SimulatedAdapter>(stallingOptions);
    // Each simulator has a path of its own. A link with a fixed name lets two of them appear in
    // turn at what the station takes for the same port.
    const QString link = start_.workFolder.filePath(QStringLiteral("adapter"));
    // QFile::link() does not replace an existing file, so a link left by an earlier failure would
    // make it fail.
    QFile::remove(link);
    Seams seams;
    // The link's presence is the adapter's.
    seams.listPorts = withPresentExtraPorts({link}, [] { return QStringList(); });
    const auto window = makeWindow(locked(kFirmware, false), seams);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);

    QVERIFY(QFile::link(first->portPath(), link));
    // More than 100 packets means that the adapter has passed the point where it stops answering.
    QTRY_VERIFY_WITH_TIMEOUT(first->packetCount(protocol::packet::kUpload) > 100, kRunWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, link), SlotPhase::Writing, kRunWaitMs);
    QVERIFY(QFile::remove(link));
    QTRY_VERIFY_WITH_TIMEOUT(slotOf(*window, link)->leftDuringRun, kRunWaitMs);
    // Only now, after the station has seen the link disappear. Destroyed earlier, the simulator
    // would close its port, and the upload could fail from that instead.
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, link), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(slotOf(*window, link)->reason, FinishReason::PortLost);
    QCOMPARE(window->slotWidgets[0]->statusText(), station_text::kFailed.arg(reasonText(FinishReason::PortLost)));

    SimulatedAdapter second(holding(kImage));
    QVERIFY(QFile::link(second.portPath(), link));
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, link), SlotPhase::Passed, kRunWaitMs);
    // The adapter that comes back takes over the failed slot of its port; no second one is added.
    QCOMPARE(window->slotWidgets.size(), 1);
    QCOMPARE(second.commandCount(protocol::command::kEndUpload), 1);
    // The failure still counts although the same port passed afterwards: with neither a label nor
    // a serial number the second adapter is a new unit. Compare unitRetriedTwice, where the serial
    // number joins the two.
    QCOMPARE(window->failedCount->text(), QStringLiteral("1"));
    QCOMPARE(window->passedCount->text(), QStringLiteral("1"));
    QVERIFY(QFile::remove(link));
}

void StationTest::unlocked_preselectsCurrentFirmwareOfEachType()
{
    // Default options are not locked: the window only fetches the catalogue and leaves the start
    // to the operator.
    const auto window = makeWindow({}, listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->firmwareBox->count(), 2, kRunWaitMs);
    QCOMPARE(window->firmwareBox->currentText(), kFirmware);
    QVERIFY(window->typeBox->isEnabled() && window->startButton->isEnabled());
    // Indexes count from 0, so this is the third entry, whose images are the ones added for type
    // 3.
    window->typeBox->setCurrentIndex(2);
    // Waits for the name and not for the count, because both types have two images and the count
    // would be right before the new list arrives.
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
    // A locked station says what failed and that it tries again by itself.
    QTest::newRow("not listed") << QStringLiteral("fw 9") << true << station_text::kStatusNotListed.arg("fw 9");
    // In words, not curl's English.
    QTest::newRow("server down") << kFirmware << false
                                 << station_text::kStatusCatalogueFailed.arg(station_text::kServerUnreachable);
}

void StationTest::lockedStart()
{
    QFETCH(QString, firmware);
    QFETCH(bool, serverUp);
    QFETCH(QString, shown);
    StationOptions options = locked(firmware, false);
    // Taken while the server still exists. In the "server down" row it then leads to a port where
    // nothing listens, which is a refused connection and not a missing setting.
    options.serverUrl = server_->url();
    if (!serverUp)
        server_.reset();
    const auto window = makeWindow(options, listedPorts());
    // The window answers while the catalogue is asked.
    QCOMPARE(window->status->text(), station_text::kStatusCatalogue);
    // Only the beginning is compared, since a failed start adds that it will try again; the tail
    // is checked separately below.
    QTRY_VERIFY_WITH_TIMEOUT(window->status->text().startsWith(shown), kRunWaitMs);
    const State expected = serverUp && firmware == kFirmware ? State::Watching : State::Idle;
    const bool failed = expected == State::Idle;
    // With its first place left empty, the text reduces to its tail with the 30 in it, and only a
    // failed start may end that way.
    QCOMPARE(window->status->text().endsWith(station_text::kStatusRetrying.arg(QString(), "30")), failed);
    QCOMPARE(window->status->styleSheet().contains(style::kColourFailed), failed);
    QCOMPARE(window->startButton->styleSheet().contains(style::kColourSuccess), false);
    QCOMPARE(window->controller().state(), expected);
    // init() removed the file, so its presence means that this start fetched it, and a failed
    // start must not leave one.
    QCOMPARE(QFile::exists(kStationImageFile), expected == State::Watching);
    QCOMPARE(window->startButton->isEnabled(), expected == State::Idle);
    // Stop ends a locked station's waiting to try again as it ends a run.
    QVERIFY(window->stopButton->isEnabled());
    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, kRunWaitMs);
    // A failure still says why the station does not run, no longer that it tries again.
    QCOMPARE(window->status->text(), failed ? shown : station_text::kStatusStopped);
    QVERIFY(!window->stopButton->isEnabled());
}

void StationTest::signedImages_onlyThoseOfTheKeyGoOut_data()
{
    // The two flags choose who signed the image: the first for the copy that the server hands out,
    // the second for the signature file on disk when the adapter is plugged in. In a refused row
    // the second is not used, as the case ends before it.
    QTest::addColumn<bool>("servedByTheKey");
    QTest::addColumn<bool>("keptByTheKey");
    QTest::addColumn<QString>("shown");  // the status line's start
    QTest::addColumn<SlotPhase>("phase");
    const QString watching = station_text::kStatusWatching.arg(kFirmware);
    // The phase also steers the case: Free stands for a station that refuses to start, so no
    // adapter is plugged in at all.
    QTest::newRow("signed with the key") << true << true << watching << SlotPhase::Passed;
    QTest::newRow("signed with another key") << false << false << station_text::kStatusRefused.arg(QString())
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
    const QList<ManifestImage> images{{kFirmware, kImage}};
    // The catalogue is signed by the vendor in every row and only the image's own signature
    // varies, so a refusal can be traced to that signature alone.
    publishSigned(*server_, start_.keys.vendor, QStringLiteral("1"), images, manifestText(1, 1, images));
    server_->addSignature(1, kFirmware, (servedByTheKey ? start_.keys.vendor : start_.keys.stranger).sign(kImage, imageName));
    Seams seams = listedPorts();
    seams.publicKey = singleKeyRoots(start_.keys.vendor.publicKey());
    const auto window = makeWindow(locked(kFirmware, false), seams);
    QTRY_VERIFY_WITH_TIMEOUT(window->status->text().startsWith(shown), kRunWaitMs);
    if (phase == SlotPhase::Free) {
        QCOMPARE(window->controller().state(), State::Idle);
        QVERIFY(!QFile::exists(kStationImageFile));
        return;
    }
    if (!keptByTheKey) {
        // The signature covers the right bytes and the right name, so only the key is wrong. It is
        // swapped after the download was accepted and before an adapter is listed; the file is
        // closed at the end of this block, so the upload reads it complete.
        QFile signature(signatureFilePath(kStationImageFile));
        QVERIFY(signature.open(QIODevice::WriteOnly));
        signature.write(start_.keys.stranger.sign(kImage, imageName));
    }
    SimulatedAdapter adapter(holding(kImage));
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), phase, kRunWaitMs);
    if (phase == SlotPhase::Passed) {
        QCOMPARE(adapter.receivedImage(), kImage);
    } else {
        QCOMPARE(slotOf(*window, adapter.portPath())->reason, FinishReason::Image);
        // The check has to come before the first command, so that a refused image leaves the
        // adapter untouched.
        QCOMPARE(adapter.startCommandCount(), 0);
    }
}

void StationTest::keyedStart_refusesMisfiledTypeFlashesGoodOne_data()
{
    QTest::addColumn<int>("type");
    // Serves as both the switch and the label: the case asks only whether it is empty, and takes
    // the words it expects from station_text.
    QTest::addColumn<QString>("refusal");  // empty: flashed

    QTest::newRow("type 1, its own folder") << 1 << QString();
    QTest::newRow("type 3, a copy of type 1's folder") << 3 << "refused";
}

void StationTest::keyedStart_refusesMisfiledTypeFlashesGoodOne()
{
    QFETCH(int, type);
    QFETCH(QString, refusal);
    MinisignKeys vendor;
    // Making the keys can fail, and without them every later step would fail with a less clear
    // message.
    QVERIFY2(!vendor.publicKey().isEmpty(), qPrintable(vendor.error()));
    const QList<ManifestImage> images{{kFirmware, kImage}};
    const QByteArray manifest = manifestText(1, 1, images);
    publishSigned(*server_, vendor, QStringLiteral("1"), images, manifest);
    // The manifest for type 1 is published again, unchanged and properly signed, under type 3. The
    // signature therefore holds, and only the type named inside can give the copy away.
    publishSigned(*server_, vendor, QStringLiteral("3"), images, manifest);
    SimulatedAdapter adapter(holding(testImage(2000, 9)));
    StationOptions options = locked(kFirmware, false);
    // locked() chose type 1; this makes the station ask for the folder under test.
    options.settings.type = type;
    Seams seams = listedPorts();
    seams.publicKey = singleKeyRoots(vendor.publicKey());
    const auto window = makeWindow(options, seams);

    if (!refusal.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(
            window->status->text().startsWith(station_text::kStatusRefused.arg(station_text::kServerRefused)),
            kRunWaitMs);
        QVERIFY(window->status->styleSheet().contains(style::kColourFailed));
        QCOMPARE(window->controller().state(), State::Idle);
        QVERIFY(!QFile::exists(kStationImageFile));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, adapter.portPath()), SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(adapter.commandCount(protocol::command::kEndUpload), 1);
}

void StationTest::lockedMode_refusesChanges()
{
    // "fw 2" is not the server's current image, so a box that fell back to the current one would
    // show "fw 1" and fail below.
    const auto window = makeWindow(locked(QStringLiteral("fw 2"), true), listedPorts());
    window->show();
    // Slots fill the width in as many columns as fit.
    window->resize(1366, 768);
    QTRY_COMPARE(window->columns(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    // The element type is spelled out because the three pointers have different classes, and their
    // common base would not be deduced.
    for (QWidget *setting : std::initializer_list<QWidget *>{window->typeBox, window->firmwareBox, window->verifyBox})
        QVERIFY(!setting->isEnabled());
    // Real input is sent as well, since the values must hold against keys and clicks and not only
    // look disabled. Down and Up are chosen because each would move its box to another entry.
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
    // The file is removed so that its presence after the second start proves a new download and
    // not a leftover.
    QFile::remove(kStationImageFile);
    window->startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    QCOMPARE(fileContent(kStationImageFile), testImage(64, 5));
}

void StationTest::stopDuringFourTransfers_leavesNoThreadAndNoOpenPort_andStartRunsThemAgain()
{
    const auto window = makeWindow(locked(kFirmware, true), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    AdapterOptions silent;
    // Adapters that never answer keep all four transfers open until Stop, however slow the machine
    // is.
    silent.silent = true;
    std::vector<std::unique_ptr<SimulatedAdapter>> adapters;
    QList<int> handlesBefore;
    for (int i = 0; i < 4; ++i) {
        adapters.push_back(std::make_unique<SimulatedAdapter>(silent));
        // Taken per adapter and before the station knows the port, so what the simulator itself
        // holds open is part of the baseline.
        handlesBefore << openHandlesOn(adapters.back()->portPath());
    }
    // Counted after the simulators are made and before their ports are listed; at any other point
    // the threads of one or the other would distort the comparison.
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
    // Repeated until it fits, because a finished thread can remain listed for a moment after the
    // controller reports that it is idle.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 5000);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(openHandlesOn(adapters[i]->portPath()), handlesBefore[i]);
        QCOMPARE(window->slotWidgets[i]->statusText(), station_text::kStopped);
        QCOMPARE(window->slotWidgets[i]->verdictText(), station_text::kVerdictStopped);
        // Stopping is the operator's choice, so these slots must not look like rejects, and the
        // counters below keep the two apart.
        QVERIFY(window->slotWidgets[i]->colour() != style::kColourFailed);
    }
    QCOMPARE(window->failedCount->text(), QStringLiteral("0"));
    QCOMPARE(window->stoppedCount->text(), QStringLiteral("4"));
    QCOMPARE(window->status->text(), station_text::kStatusStopped);

    // The stopped adapters are still plugged in: the next Start serves them again.
    window->startButton->click();
    // The count goes on from the first run, so more than one start command means that the adapter
    // was served again.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(adapters.begin(), adapters.end(),
                                         [](const auto &adapter) { return adapter->startCommandCount() > 1; }),
                             kRunWaitMs);
    QCOMPARE(window->controller().runningTransfers(), 4);
    QCOMPARE(window->slotWidgets.size(), 4);
    // The adapters are declared after the window and so are destroyed before it; the transfers
    // have to end while their ports still exist.
    window->stopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Idle, 5000);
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
    // The close must meet a request that is already waiting at the server.
    QTRY_COMPARE(server_->waiting(), 1);
    QElapsedTimer closing;
    closing.start();
    if (closeFirst)
        window->close();
    // Runs in every row. Where close() was not called, the destructor alone has to end the pending
    // request.
    window.reset();
    // The server is released only afterwards, so a quick end cannot come from an answer that
    // happened to arrive.
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    server_->release();
    // A download that was cut short must leave no file that a later start could take for an image.
    QVERIFY(!QFile::exists(kStationImageFile));
}

void StationTest::passedSlot_showsTheReportedNameWholeWhenNarrow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString name = QStringLiteral("ccs_gbt_v2.2");
    // The widths step through the three ways to fit the text: caption and name, then the name
    // alone, then a caption cut short when there is no name. An empty expected text stands for the
    // last of these.
    QTest::newRow("wide: caption and name") << 900 << name << station_text::kReadName.arg(name);
    QTest::newRow("narrow: the name alone") << 200 << name << name;
    QTest::newRow("narrow, no name read: the caption cut") << 60 << QString() << QString();
}

void StationTest::passedSlot_showsTheReportedNameWholeWhenNarrow()
{
    QFETCH(int, width);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // The widget is tested by itself, with a state filled in by hand, so neither a controller nor
    // a server is involved.
    SlotWidget widget;
    SlotState slot;
    slot.port = QStringLiteral("/dev/ttyUSB0");
    slot.phase = SlotPhase::Passed;
    slot.name = name;
    widget.showState(slot, systemClock().now());
    widget.setFixedWidth(width);
    widget.show();
    // The text is fitted to the width it really has, so the widget must be on screen before it is
    // read.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    if (shown.isEmpty()) {
        // How much of the caption remains depends on the font, so only the closing ellipsis is
        // checked.
        QVERIFY2(widget.shownStatusText().endsWith(QChar(0x2026)), qPrintable(widget.shownStatusText()));
        return;
    }
    QCOMPARE(widget.shownStatusText(), shown);
}

void StationTest::language_verdictsCountersAndReasons_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("captions");
    // The words are written out here and not taken from station_text as in the other cases, so
    // that a missing or changed translation is noticed.
    QTest::newRow("ru") << "ru" << QStringList{"✓ ГОДЕН", "✗ БРАК"}
                       << QStringList{"Прошито", "Ошибка: адаптер отклоняет данные", "Подключайте переходники: fw 1"}
                       << QStringList{"Прошито", "Ошибки", "Остановлено", "В работе", "Всего", "С первого раза",
                                      "Выход годных", "Стоп", "Новая смена"};
    QTest::newRow("en") << "en" << QStringList{"✓ PASS", "✗ FAIL"}
                       << QStringList{"Flashed", "Error: adapter refuses the data", "Plug in the adapters: fw 1"}
                       << QStringList{"Passed", "Failed", "Stopped", "In progress", "Total", "First pass", "Yield",
                                      "Stop", "New shift"};
}

void StationTest::language_verdictsCountersAndReasons()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, verdicts);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, captions);
    // Installed before the window is made, so that the texts it sets while being built are already
    // in the chosen language.
    language::install(chosen);
    // Runs on every way out, including the early return of a failed check; otherwise the cases
    // after it would run in the wrong language.
    const auto russianAgain = qScopeGuard([] { language::install(language::kSource); });
    SimulatedAdapter good(holding(kImage));
    AdapterOptions refusingOptions = holding(kImage);
    refusingOptions.rejectAll = true;
    SimulatedAdapter refusing(refusingOptions);
    const auto window = makeWindow(locked(kFirmware, false), listedPorts());
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), State::Watching, kRunWaitMs);
    QCOMPARE(window->status->text(), statuses[2]);
    // One adapter at a time again, so that slot 0 is the passed one and slot 1 the refused one, as
    // the expected lists assume.
    listed_ << good.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, good.portPath()), SlotPhase::Passed, kRunWaitMs);
    listed_ << refusing.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(phaseOf(*window, refusing.portPath()), SlotPhase::Failed, kRunWaitMs);
    QCOMPARE(window->slotWidgets.size(), 2);
    QCOMPARE((QStringList{window->slotWidgets[0]->verdictText(), window->slotWidgets[1]->verdictText()}), verdicts);
    QCOMPARE(window->slotWidgets[0]->statusText(), statuses[0]);
    QCOMPARE(window->slotWidgets[1]->statusText(), statuses[1]);
    // Collects the text of every label and button in the window. A caption may stand anywhere, so
    // the check is that it appears, not where.
    QStringList shown;
    for (const QLabel *label : window->findChildren<QLabel *>())
        shown << label->text();
    for (const QPushButton *button : window->findChildren<QPushButton *>())
        shown << button->text();
    for (const QString &caption : captions)
        QVERIFY2(shown.contains(caption), qPrintable(caption));
}

// Creates the QApplication that the widgets need before any case runs. The .moc file has to be
// included below because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(StationTest)

#include "station_test.moc"
