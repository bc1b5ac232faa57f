/*
 * Drives the window's port watcher by hand: a test sets the ports the fake system reports, calls
 * changeCOM() once per tick, and compares the port box with the updates started so far.
 * makeWindow() stops the window's own timer and gives it a fake clock and silent lines, so a tick
 * happens when a test asks for one. The worker's thread records opened ports, starts and ends
 * through direct connections, so this shared state is used under openedMutex_. tick() returns once
 * the operation has ended and the two thread counts agree. One test uses a simulated adapter
 * instead, to follow an update to its end.
 */
#include "adapter-sim/simulated_adapter.h"
#include "bootloader/serial_monitor.h"
#include "device/thread_upload.h"
#include "ports/extra_ports.h"
#include "support/catalogue_server.h"
#include "support/finish_codes.h"
#include "support/scripted_line.h"
#include "ui/window_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QScopeGuard>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace {

// One tick: the ports the system lists then, and a port the user picks just before it (if any).
struct Tick {
    // The system's own ports; the extra ports a row names are put in front of them by
    // withExtraPorts().
    QStringList listed;
    QString userPicks;
    QString boxShows;
    // Cumulative since the test began: an update started in tick 2 is still listed for tick 3, so
    // a repeated entry would mean a second start.
    QStringList updatesSoFar;
    std::optional<QStringList> boxHolds = std::nullopt;
};

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

}  // namespace

Q_DECLARE_METATYPE(Tick)

class PortWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void ticks_data();
    void ticks();
    void unreachableServer_retriedAfterPause_data();
    void unreachableServer_retriedAfterPause();
    void updateStartedByTick_runsToItsEnd();
    void fixedPortReturnsDuringItsUpload_updatedAgainAfterwards();
    void emptyFirmwareBox_tickAsksForFirmwareAndStartsNothing();

private:
    std::unique_ptr<SerialMonitor> makeWindow(const QString &serverUrl, const QStringList &extraPorts = {});
    void tick(SerialMonitor &window);

    QTemporaryDir workFolder_;
    std::unique_ptr<CatalogueServer> server_;
    // What the port lister reports, read afresh at each call; assigning it plugs or unplugs ports
    // for the next tick.
    QStringList ports_;
    FakeClock clock_;
    // Guards opened_, threadStarts_, threadEnds_ and linesHeld_, which the worker's thread and the
    // test's thread both use.
    std::mutex openedMutex_;
    QStringList opened_;
    // Not reset between tests: the two counts are compared with each other, so starts and ends
    // left from earlier tests cancel out.
    int threadStarts_ = 0;
    int threadEnds_ = 0;
    // While set, a worker's thread asking for a line waits.
    bool linesHeld_ = false;
    std::condition_variable linesReleased_;
};

void PortWatcherTest::initTestCase()
{
    QVERIFY(workFolder_.isValid());
    QDir::setCurrent(workFolder_.path());
}

void PortWatcherTest::init()
{
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, QStringLiteral("fw1"), QByteArray(24, '\x5A'));
    server_->setCurrent(1, QStringLiteral("fw1"));
    opened_.clear();
    clock_ = FakeClock();
}

std::unique_ptr<SerialMonitor> PortWatcherTest::makeWindow(const QString &serverUrl, const QStringList &extraPorts)
{
    Seams seams;
    seams.listPorts = withExtraPorts(extraPorts, [this] { return ports_; });
    seams.clock = &clock_;
    // Every port opens onto a silent line, so an update started by a tick ends quickly with code 1
    // and leaves behind the name of the port it opened.
    seams.makeLine = [this] {
        {
            // The wait gives up after 20 s, so a test that ends early cannot leave the worker's
            // thread blocked for good.
            std::unique_lock lock(openedMutex_);
            linesReleased_.wait_for(lock, 20s, [this] { return !linesHeld_; });
        }
        auto line = std::make_unique<ScriptedLine>(clock_);
        line->answerWith([](ScriptedLine &, const QByteArray &) {});
        return line;
    };
    auto window = std::make_unique<SerialMonitor>(seams, serverUrl);
    window->timer->stop();
    const auto catalogueShown = [&] { return window->sketch_var->count() > 0 || !window->ipaddr->text().isEmpty(); };
    if (!QTest::qWaitFor(catalogueShown, 20000))
        qWarning("the catalogue did not arrive");
    // Direct, so the port's name is noted in the emitting thread, before the worker gets its line;
    // a queued call would have to wait for the test's event loop.
    connect(window->threadclass.get(), &ThreadUpload::startSignal, this,
            [this, w = window.get()] {
                const std::lock_guard lock(openedMutex_);
                opened_ << w->threadclass->com_port;
            },
            Qt::DirectConnection);
    // isRunning() turns false under Qt's own lock, which ThreadSanitizer cannot see; the thread's
    // starts and ends counted under the test's lock order its work before what a tick checks next.
    connect(window->classthread, &QThread::started, this,
            [this] {
                const std::lock_guard lock(openedMutex_);
                ++threadStarts_;
            },
            Qt::DirectConnection);
    connect(window->classthread, &QThread::finished, this,
            [this] {
                const std::lock_guard lock(openedMutex_);
                ++threadEnds_;
            },
            Qt::DirectConnection);
    return window;
}

void PortWatcherTest::tick(SerialMonitor &window)
{
    window.changeCOM();
    // A started update must end before the next tick, as it would with 300 ms between ticks here.
    QTRY_VERIFY(!window.operationRunning());
    QTRY_VERIFY([this] {
        const std::lock_guard lock(openedMutex_);
        return threadEnds_ == threadStarts_;
    }());
}

void PortWatcherTest::ticks_data()
{
    QTest::addColumn<QStringList>("startPorts");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QList<Tick>>("ticks");
    const QStringList both{"COM1", "COM5"};
    const QStringList none;
    const QStringList pts{"/dev/pts/7"};
    // Tick 1 drops COM5 and the box falls to COM1; tick 2 lists it again, so the box returns to
    // COM5 and one update starts; tick 3 brings no change, so the single entry stays.
    QTest::newRow("COM5 fixed, unplugged, plugged back")
        << both << "COM5" << true << none
        << QList<Tick>{{both, "", "COM5", {}}, {{"COM1"}, "", "COM1", {}}, {both, "", "COM5", {"COM5"}},
                       {both, "", "COM5", {"COM5"}}};
    QTest::newRow("single port unplugged and plugged back")
        << QStringList{"COM5"} << "COM5" << true << none
        << QList<Tick>{{{}, "", "", {}}, {{}, "", "", {}}, {{"COM5"}, "", "COM5", {"COM5"}},
                       {{"COM5"}, "", "COM5", {"COM5"}}};
    // COM5 stays listed, yet a box standing on COM1 is enough: tick 0 moves it back to COM5 and
    // starts an update, and tick 1 starts no other.
    QTest::newRow("user picks another port while the fixed one is present")
        << both << "COM5" << true << none
        << QList<Tick>{{both, "COM1", "COM5", {"COM5"}}, {both, "", "COM5", {"COM5"}}};
    QTest::newRow("mode unchecked follows the ports and starts nothing")
        << both << "COM5" << false << none
        << QList<Tick>{{{"COM1"}, "", "COM1", {}}, {both, "", "COM1", {}}, {{}, "", "", {}}, {both, "", "COM1", {}}};
    // Two ports before and two after: the count has not changed, so COM5 stays shown though the
    // system now lists COM7 in its place.
    QTest::newRow("same count with other names leaves the box alone")
        << both << "COM1" << false << none << QList<Tick>{{{"COM1", "COM7"}, "COM5", "COM5", {}}};
    // One port before and one after, but the fixed port is now listed and the box does not hold
    // it, so the equal count must not stop the refresh.
    QTest::newRow("fixed port back in another's place refreshes the box")
        << both << "COM5" << true << none
        << QList<Tick>{{{"COM1"}, "", "COM1", {}}, {{"COM5"}, "", "COM5", {"COM5"}, QStringList{"COM5"}},
                       {{"COM5"}, "", "COM5", {"COM5"}}};
    QTest::newRow("extra port stands first and counts as listed")
        << QStringList{"COM5"} << "COM5" << true << pts
        << QList<Tick>{{{}, "", "/dev/pts/7", {}, pts},
                       {{"COM5"}, "", "COM5", {"COM5"}, pts + QStringList{"COM5"}}};
    QTest::newRow("extra port fixed")
        << both << "/dev/pts/7" << true << pts
        << QList<Tick>{{both, "COM1", "/dev/pts/7", {"/dev/pts/7"}, pts + both},
                       {{}, "", "/dev/pts/7", {"/dev/pts/7"}}};
}

void PortWatcherTest::ticks()
{
    QFETCH(QStringList, startPorts);
    QFETCH(QString, selected);
    QFETCH(bool, fixed);
    QFETCH(QStringList, extra);
    QFETCH(QList<Tick>, ticks);
    ports_ = startPorts;
    const auto window = makeWindow(server_->url(), extra);
    window->portNames->setCurrentText(selected);
    window->fixPort->setChecked(fixed);
    // Checking fixPort stores the port selected at that moment, so the selection has to come
    // first.
    QCOMPARE(window->fixedComPort, fixed ? selected : QString());
    for (int i = 0; i < ticks.size(); ++i) {
        const Tick &step = ticks[i];
        ports_ = step.listed;
        if (!step.userPicks.isEmpty())
            window->portNames->setCurrentText(step.userPicks);
        tick(*window);
        QVERIFY2(window->portNames->currentText() == step.boxShows, qPrintable(QStringLiteral("tick %1").arg(i)));
        if (step.boxHolds)
            QVERIFY2(itemsOf(window->portNames) == *step.boxHolds, qPrintable(QStringLiteral("tick %1").arg(i)));
        const std::lock_guard lock(openedMutex_);
        QVERIFY2(opened_ == step.updatesSoFar, qPrintable(QStringLiteral("tick %1: %2").arg(i).arg(opened_.join(','))));
    }
}

void PortWatcherTest::unreachableServer_retriedAfterPause_data()
{
    QTest::addColumn<double>("secondsLater");
    QTest::addColumn<bool>("retried");
    QTest::newRow("next tick") << 0.3 << false;
    QTest::newRow("4.9 s later") << 4.9 << false;
    // The pause is over at exactly 5 s: 4.9 still holds back, 5.0 tries again.
    QTest::newRow("5 s later") << 5.0 << true;
}

void PortWatcherTest::unreachableServer_retriedAfterPause()
{
    QFETCH(double, secondsLater);
    QFETCH(bool, retried);
    const int port = server_->port();
    server_.reset();
    ports_ = {QStringLiteral("COM1"), QStringLiteral("COM5")};
    const auto window = makeWindow(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // No list came from the server, so a name is put in by hand; with an empty box the tick would
    // stop at asking for firmware.
    window->sketch_var->addItem(QStringLiteral("fw1"), QStringLiteral("fw1"));
    window->portNames->setCurrentText(QStringLiteral("COM5"));
    window->fixPort->setChecked(true);
    window->portNames->setCurrentText(QStringLiteral("COM1"));
    // COM5 is fixed and listed while the box shows COM1, so this tick tries an update. The
    // download fails, no port is opened and the box ends on COM1.
    tick(*window);
    {
        const std::lock_guard lock(openedMutex_);
        QCOMPARE(opened_, QStringList());
    }
    QCOMPARE(window->portNames->currentText(), QStringLiteral("COM1"));
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление начато"));

    server_ = std::make_unique<CatalogueServer>(port);
    server_->addImage(1, QStringLiteral("fw1"), QByteArray(24, '\x5A'));
    clock_.advanceTo(clock_.now() + std::chrono::duration_cast<Clock::Instant::duration>(
                                        std::chrono::duration<double>(secondsLater)));
    tick(*window);
    QCOMPARE(server_->requests().isEmpty(), !retried);
    {
        const std::lock_guard lock(openedMutex_);
        QCOMPARE(opened_, retried ? QStringList{QStringLiteral("COM5")} : QStringList());
    }
    QCOMPARE(window->portNames->currentText(), retried ? QStringLiteral("COM5") : QStringLiteral("COM1"));
}

void PortWatcherTest::updateStartedByTick_runsToItsEnd()
{
    SimulatedAdapter adapter;
    ports_ = {QStringLiteral("/dev/ttyOTHER"), adapter.portPath()};
    Seams seams;
    seams.listPorts = [this] { return ports_; };
    // Built without makeWindow(), whose silent line would end the update with code 1; here the
    // default line opens the simulated adapter's port.
    SerialMonitor window(seams, server_->url());
    window.timer->stop();
    QTRY_COMPARE(window.sketch_var->currentText(), QStringLiteral("fw1"));
    window.portNames->setCurrentText(adapter.portPath());
    window.fixPort->setChecked(true);
    ports_ = {QStringLiteral("/dev/ttyOTHER")};
    // This tick without the adapter's port makes its next listing a return, which is what starts
    // the update.
    window.changeCOM();
    ports_ << adapter.portPath();
    const FinishCodes finished(window.threadclass.get());
    window.changeCOM();
    QTRY_COMPARE(window.portNames->currentText(), adapter.portPath());
    QVERIFY(finished.waitFor(1, 20000));
    QTRY_COMPARE(window.ipaddr->text(), QStringLiteral("Обновление успешно"));
    QCOMPARE(window.bootButton->styleSheet(), style::kButtonSuccess);
    QCOMPARE(adapter.receivedImage(), QByteArray(24, '\x5A'));
    // 0x59 is the command of the prepare exchange; an update started by a tick goes to the upload
    // without one.
    QCOMPARE(adapter.commandCount(0x59), 0);
}

void PortWatcherTest::fixedPortReturnsDuringItsUpload_updatedAgainAfterwards()
{
    const QStringList com5{QStringLiteral("COM5")};
    ports_ = com5;
    const auto window = makeWindow(server_->url());
    window->fixPort->setChecked(true);
    {
        const std::lock_guard lock(openedMutex_);
        linesHeld_ = true;
    }
    const auto releaseLines = [this] {
        {
            const std::lock_guard lock(openedMutex_);
            linesHeld_ = false;
        }
        linesReleased_.notify_all();
    };
    // Declared after the window, so the worker is let go before the window is destroyed, also when
    // a failed check returns early.
    const auto releaseOnExit = qScopeGuard(releaseLines);
    ports_.clear();
    window->changeCOM();
    ports_ = com5;
    window->changeCOM();
    // The port is noted before the line is handed over, so one entry with lines still held means
    // the upload stands waiting for its line.
    QTRY_VERIFY([this] {
        const std::lock_guard lock(openedMutex_);
        return opened_.size() == 1;
    }());
    // Gone and back while its upload waits for its line.
    ports_.clear();
    window->changeCOM();
    ports_ = com5;
    window->changeCOM();
    QVERIFY(window->operationRunning());
    releaseLines();
    QTRY_VERIFY(!window->operationRunning());

    // The first tick after the upload acts on the return seen during it and starts the second
    // update; the second tick shows that no third follows.
    tick(*window);
    tick(*window);
    // Declared last, so it is unlocked before releaseOnExit locks the same mutex; a thread must
    // not lock a std::mutex it already holds.
    const std::lock_guard lock(openedMutex_);
    QCOMPARE(opened_, (QStringList{"COM5", "COM5"}));
}

void PortWatcherTest::emptyFirmwareBox_tickAsksForFirmwareAndStartsNothing()
{
    ports_ = {QStringLiteral("COM1"), QStringLiteral("COM5")};
    const auto window = makeWindow(server_->url());
    window->portNames->setCurrentText(QStringLiteral("COM5"));
    window->fixPort->setChecked(true);
    window->portNames->setCurrentText(QStringLiteral("COM1"));
    window->sketch_var->clear();
    server_->forgetRequests();
    // COM5 is fixed and listed while the box shows COM1, so with a firmware chosen this tick would
    // start an update; here it sends no request and the box stays on COM1.
    tick(*window);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Выберите прошивку"));
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonCatalogueFailed);
    QCOMPARE(server_->requests(), QStringList());
    QCOMPARE(window->portNames->currentText(), QStringLiteral("COM1"));
    const std::lock_guard lock(openedMutex_);
    QCOMPARE(opened_, QStringList());
}

QTEST_MAIN(PortWatcherTest)
#include "port_watcher_test.moc"
