/*
 * Runs a real StationWindow against an in-process catalogue server and checks widget geometry,
 * visibility and text. Each test starts from fresh server contents and a port list holding one
 * port. A window gets its ports through a callback that reads that list, so a test plugs in
 * simulated adapters by appending their paths. Progress depends on the Qt event loop, so the tests
 * poll for a state before they check what follows from it. One test needs no window and fills a
 * single SlotWidget by hand.
 */
#include "adapter-sim/simulated_adapter.h"
#include "station/label_queue_row.h"
#include "station/slot_text.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/station_window.h"
#include "support/catalogue_server.h"
#include "support/test_image.h"
#include "support/window_test_start.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// An upper bound for the polled waits: they end as soon as their condition holds, so only a
// failing run takes this long.
constexpr int kRunWaitMs = 60000;
constexpr int kAdapters = 32;
// One fewer than kAdapters, so the last adapter finds no label until the test supplies one more:
// 31 + 1 = 32.
constexpr int kQueued = 31;
const QString kFirmware = QStringLiteral("fw 1");

// The screen of that size, from the test's screen configuration; else the primary one where the
// platform has only one (a display of that size started for the test).
QScreen *screenOfSize(const QSize &size)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().size() == size)
            return screen;
    }
    // The caller must handle null, either with another screen or by skipping.
    return nullptr;
}

// With QUELVAR_STATION_SHOTS naming a folder, the window is saved there as the operator sees it.
void saveShot(QWidget &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUELVAR_STATION_SHOTS");
    if (!folder.isEmpty())
        window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The widget's rectangle in the window's own coordinates, so it can be compared with
// window->rect(). mapTo() needs the window to be an ancestor of the widget.
QRect rectIn(const QWidget *widget, const QWidget *window)
{
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

}  // namespace

// The station as an operator sees it on a small screen: everything that must be reached is on it,
// whatever is queued or shown.
class StationWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullQueueAndFailures_keepButtonsCountersAndReasonsInView_data();
    void fullQueueAndFailures_keepButtonsCountersAndReasonsInView();
    void scanWhileAQuestionIsOpen_reachesTheQueue();
    void scannedLabel_shownAsEscapedTextWithinItsSlot();

private:
    std::unique_ptr<StationWindow> makeWindow(StationOptions options);
    void verifyOnScreen(StationWindow &window, QScreen *screen);

    WindowTestStart start_;
    std::unique_ptr<CatalogueServer> server_;
    // The ports the window is told about. The callback from makeWindow() reads this member at each
    // call, so later changes reach a window that is already running.
    QStringList listed_;
};

void StationWindowTest::initTestCase()
{
    const QString failure = start_.begin();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void StationWindowTest::init()
{
    // Both are leftovers in the file system that would otherwise carry over from one test or data
    // row to the next.
    QFile::remove(kStationImageFile);
    QDir(QStringLiteral("reports")).removeRecursively();
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, kFirmware, testImage(64, 5));
    server_->setCurrent(1, kFirmware);
    // Assigned, not appended: the screen-size test adds 32 adapter paths, which the next row must
    // not start with.
    listed_ = {QStringLiteral("/dev/quelvar-laptop-port")};
}

void StationWindowTest::cleanup()
{
    server_.reset();
}

std::unique_ptr<StationWindow> StationWindowTest::makeWindow(StationOptions options)
{
    options.serverUrl = server_->url();
    Seams seams;
    seams.listPorts = [this] { return listed_; };
    return std::make_unique<StationWindow>(std::move(seams), std::move(options));
}

// A failing check returns from this helper only. The test is recorded as failed, but its caller
// goes on.
void StationWindowTest::verifyOnScreen(StationWindow &window, QScreen *screen)
{
    // The available area leaves out panels and docks, and the frame includes the title bar, so the
    // whole decorated window has to fit.
    const QRect room = screen->availableGeometry();
    QVERIFY2(room.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("frame %1x%2 on %3x%4")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));
    const QRect inside = window.rect();
    for (QWidget *needed : std::initializer_list<QWidget *>{
             window.startButton, window.stopButton, window.newShiftButton, window.reportButton, window.passedCount,
             window.failedCount, window.stoppedCount, window.inProgressCount, window.totalCount,
             window.firstPassYieldValue, window.yieldValue, window.labelField}) {
        QVERIFY2(needed->isVisible(), needed->metaObject()->className());
        // isVisible() stays true for a widget that lies outside the window's area, so its position
        // is checked as well.
        QVERIFY2(inside.contains(rectIn(needed, &window)), qPrintable(needed->objectName() + needed->metaObject()->className()));
    }
}

void StationWindowTest::fullQueueAndFailures_keepButtonsCountersAndReasonsInView_data()
{
    QTest::addColumn<QSize>("screenSize");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void StationWindowTest::fullQueueAndFailures_keepButtonsCountersAndReasonsInView()
{
    QFETCH(QSize, screenSize);
    QScreen *screen = screenOfSize(screenSize);
    if (!screen && QGuiApplication::screens().size() == 1)
        screen = QGuiApplication::primaryScreen();
    // With a single 1024x768 screen, for example, the first row runs and the 1366x768 row is
    // skipped.
    if (!screen || screen->geometry().size() != screenSize)
        QSKIP("no screen of this size here");
    StationOptions options;
    // The same number and firmware name that init() put into the catalogue.
    options.settings = {1, kFirmware, false};
    options.locked = true;
    options.askSerial = true;
    options.quiet = true;
    const auto window = makeWindow(options);
    window->showFilling(screen);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(window->controller().state(), StationController::State::Watching, kRunWaitMs);

    // No adapter is listed yet, so the labels pile up. For i = 7 the label is QV-000007- followed
    // by 40 x, 50 characters in all, which presses on the window's width.
    for (int i = 0; i < kQueued; ++i)
        window->controller().takeLabel(QStringLiteral("QV-%1-%2").arg(i, 6, 10, QLatin1Char('0')).arg(QString(40, 'x')));
    // Lets the event loop run, so that pending layout and paint events are handled before
    // positions are read.
    QTest::qWait(50);
    verifyOnScreen(*window, screen);
    saveShot(*window, QStringLiteral("station-queue-%1").arg(QTest::currentDataTag()));
    QVERIFY(!window->labelQueue->moreText().isEmpty());
    QVERIFY(rectIn(window->labelQueue, window.get()).right() <= window->rect().right());

    // 32 adapters, four of them failing; the queue's labels go to the first 31.
    const QList<int> failing{3, 12, 22, 31};
    std::vector<std::unique_ptr<SimulatedAdapter>> adapters;
    AdapterOptions refusing;
    refusing.rejectAll = true;
    // The vector owns the adapters and is declared after the window, so they are destroyed while
    // the window still exists.
    for (int i = 0; i < kAdapters; ++i)
        adapters.push_back(std::make_unique<SimulatedAdapter>(failing.contains(i) ? refusing : AdapterOptions()));
    for (const auto &adapter : adapters)
        listed_ << adapter->portPath();
    // The list now has 33 ports: the one from init() and 32 adapters. Expecting exactly 32 slots
    // also checks that the first port gets none.
    QTRY_COMPARE_WITH_TIMEOUT(window->slotWidgets.size(), kAdapters, kRunWaitMs);
    window->controller().takeLabel(QStringLiteral("QV-last"));
    // Also true for an empty list, so it means something only after the wait for the 32 slots. The
    // states are fetched anew at each poll.
    const auto finished = [&] {
        const QList<SlotState> &states = window->controller().slotStates();
        return std::none_of(states.begin(), states.end(),
                            [](const SlotState &slot) { return isRunning(slot.phase) || isPending(slot.phase); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), kRunWaitMs);
    QCOMPARE(window->failedCount->text(), QString::number(failing.size()));
    QTest::qWait(50);
    verifyOnScreen(*window, screen);
    saveShot(*window, QStringLiteral("station-32-%1").arg(QTest::currentDataTag()));
    const QList<SlotState> &states = window->controller().slotStates();
    // Relies on slotStates() and slotWidgets having the same order, as one index is used for both.
    for (int i = 0; i < kAdapters; ++i) {
        if (states[i].phase != SlotPhase::Failed)
            continue;
        SlotWidget *slot = window->slotWidgets[i];
        QVERIFY2(window->slotInView(i), qPrintable(slot->portText()));
        QVERIFY2(slot->shownStatusText().contains(reasonText(states[i].reason)), qPrintable(slot->shownStatusText()));
        QVERIFY(slot->retryButton()->isVisible());
    }
}

void StationWindowTest::scanWhileAQuestionIsOpen_reachesTheQueue()
{
    StationOptions options;
    options.askSerial = true;
    const auto window = makeWindow(options);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->newShiftButton->click();
    QMessageBox *question = nullptr;
    // The lookup is repeated until the box exists. Getting here at all requires click() to return
    // while the question is still open.
    QTRY_VERIFY((question = window->findChild<QMessageBox *>()) != nullptr);
    QTRY_VERIFY(question->isVisible());
    // A scanner types the label and Enter into whatever has the focus: the question's default answer.
    QWidget *focused = question->defaultButton();
    QVERIFY(focused);
    // The keys go straight to the default button, so the result does not depend on which window
    // the platform gives the focus. Return would normally press that button, yet the label must be
    // queued and the question stay open.
    QTest::keyClicks(focused, QStringLiteral("SN-9999"));
    QTest::keyClick(focused, Qt::Key_Return);
    QCOMPARE(window->controller().labelQueue(), QStringList{QStringLiteral("SN-9999")});
    QVERIFY(question->isVisible());
    QCOMPARE(window->labelMessage->text(), station_text::kLabelScannedDuringQuestion.arg(QStringLiteral("SN-9999")));
    question->button(QMessageBox::No)->click();
    // findChild() also finds hidden boxes, so this waits until the question is destroyed, not
    // merely closed.
    QTRY_VERIFY(!window->findChild<QMessageBox *>());
    // With the question gone, the field takes scans again.
    QTest::keyClicks(window->labelField, QStringLiteral("SN-1"));
    QTest::keyClick(window->labelField, Qt::Key_Return);
    // The first scan must still be queued, ahead of the second. The extra parentheses keep the
    // macro from splitting the list at its comma.
    QCOMPARE(window->controller().labelQueue(), (QStringList{QStringLiteral("SN-9999"), QStringLiteral("SN-1")}));
}

void StationWindowTest::scannedLabel_shownAsEscapedTextWithinItsSlot()
{
    // Markup, a control character and 10000 further characters, so that interpretation, escaping
    // and cutting are all tested by one label.
    const QString label = QStringLiteral("<font color=green size=7><b>PASSED OK</b></font><img src=\"passed.png\">\x1b[2J")
                          + QString(10000, QLatin1Char('x'));
    SlotWidget slot;
    SlotState state;
    state.port = QStringLiteral("/dev/ttyUSB3");
    state.label = label;
    state.phase = SlotPhase::Failed;
    slot.showState(state, systemClock().now());
    // The height is asked for after showState(), so it fits the text just set.
    slot.resize(320, slot.sizeHint().height());
    slot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slot));
    // The markup is shown as the characters it is, the escape as \x1b, cut to the slot's width.
    QVERIFY(slot.identityText().contains(QStringLiteral("<font color=green size=7>")));
    QVERIFY(slot.identityText().contains(QStringLiteral("\\x1b[2J")));
    QVERIFY(!slot.identityText().contains(QChar(0x1b)));
    QVERIFY(slot.shownIdentityText().size() < slot.identityText().size());
    // A minimum width that grew with the text would push the widget beyond the 320 it was resized
    // to.
    QVERIFY2(slot.width() <= 320, qPrintable(QString::number(slot.width())));
    // QLabel's default format detects rich text by itself, so each label has to be set to plain
    // text explicitly.
    for (const QLabel *shown : slot.findChildren<QLabel *>())
        QCOMPARE(shown->textFormat(), Qt::PlainText);
}

// Supplies main() with a QApplication. init() and cleanup() run around each data row, not just
// once per test function.
QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
