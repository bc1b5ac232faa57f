/*
 * Drives PresenceWatcher with a port list held by the test and records its signals as short
 * strings, so a whole course of plugging becomes one list comparison. The lister reads listed_ at
 * each look; look() changes that list and makes the watcher look at once instead of at its next
 * tick. The tests cover plain arrivals and departures, two names for one device, extra ports given
 * by path, and how the end of a run is judged. The last one relies on the watcher's own timer.
 */
#include "ports/extra_ports.h"
#include "ports/presence_watcher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPort = QStringLiteral("/dev/quelvar-adapter");
// A tick is 300 ms; this is only how long a missing look may take to show.
constexpr int kLookWaitMs = 5000;

}  // namespace

class PresenceWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void looks_tellArrivalsAndDepartures_data();
    void looks_tellArrivalsAndDepartures();
    void twoNamesOfOneDevice_arriveAndLeaveOnce();
    void extraPort_arrivesAndLeavesWithItsPath();
    void runEnd_judgedByThePortsPresence_data();
    void runEnd_judgedByThePortsPresence();
    void started_looksByItselfEveryTick();

private:
    // Starts watching `lister`, recording "+port" for an arrival, "~port" for a return during
    // its run and "-port" for a departure.
    void watch(std::function<QStringList()> lister);
    void look(const QStringList &listed);

    // What the lister returns. Assigning it is how a test plugs and unplugs ports, but nothing is
    // noticed before the next look.
    QStringList listed_;
    QStringList events_;
    // Made by watch() and null until then, so look() may only be called after it.
    std::unique_ptr<PresenceWatcher> watcher_;
};

// The same object serves all the tests and data rows, so the list, the events and the watcher of
// the row before must go first.
void PresenceWatcherTest::init()
{
    listed_.clear();
    events_.clear();
    watcher_.reset();
}

void PresenceWatcherTest::watch(std::function<QStringList()> lister)
{
    watcher_ = std::make_unique<PresenceWatcher>(std::move(lister));
    connect(watcher_.get(), &PresenceWatcher::arrived, this, [this](const QString &port) { events_ << '+' + port; });
    connect(watcher_.get(), &PresenceWatcher::returned, this, [this](const QString &port) { events_ << '~' + port; });
    connect(watcher_.get(), &PresenceWatcher::left, this, [this](const QString &port) { events_ << '-' + port; });
    // Started only after the signals are connected, so an arrival wrongly told for a port that is
    // already there would be recorded.
    watcher_->start();
}

// The signals are delivered before this returns, so events_ can be compared straight afterwards.
void PresenceWatcherTest::look(const QStringList &listed)
{
    listed_ = listed;
    watcher_->look();
}

void PresenceWatcherTest::looks_tellArrivalsAndDepartures_data()
{
    QTest::addColumn<QStringList>("atStart");
    QTest::addColumn<QList<QStringList>>("looks");
    QTest::addColumn<QStringList>("events");
    const QString laptop = QStringLiteral("/dev/quelvar-laptop-port");
    const QString other = QStringLiteral("/dev/quelvar-other");
    QTest::newRow("present at the start: no arrival") << QStringList{laptop} << QList<QStringList>{{laptop}}
                                                        << QStringList();
    QTest::newRow("plugged in") << QStringList{laptop} << QList<QStringList>{{laptop, kPort}}
                                << QStringList{'+' + kPort};
    // Arrivals seen in the same look are told in the order of the list.
    QTest::newRow("two in one look") << QStringList() << QList<QStringList>{{kPort, other}}
                                     << QStringList{'+' + kPort, '+' + other};
    // The computer's own ports too: once gone, what comes back is an arrival.
    QTest::newRow("out and back") << QStringList{laptop} << QList<QStringList>{{}, {laptop}}
                                  << QStringList{'-' + laptop, '+' + laptop};
    // Between two looks nothing is seen to go, so nothing happened.
    QTest::newRow("out and back between two looks") << QStringList{kPort} << QList<QStringList>{{kPort}}
                                                    << QStringList();
    // One look shows both changes, the old port gone and the new one there, and the departure must
    // be told first.
    QTest::newRow("departures before arrivals") << QStringList{other} << QList<QStringList>{{kPort}}
                                                << QStringList{'-' + other, '+' + kPort};
    // A changed order alone gives no events, yet present() follows the new order, as the test's
    // last comparison checks.
    QTest::newRow("only the order moved") << QStringList{kPort, other} << QList<QStringList>{{other, kPort}}
                                          << QStringList();
}

void PresenceWatcherTest::looks_tellArrivalsAndDepartures()
{
    QFETCH(QStringList, atStart);
    QFETCH(QList<QStringList>, looks);
    QFETCH(QStringList, events);
    // Set before watch(), since starting takes the list as it then stands for ports already
    // present.
    listed_ = atStart;
    watch([this] { return listed_; });
    QCOMPARE(watcher_->present(), atStart);
    for (const QStringList &listed : std::as_const(looks))
        look(listed);
    QCOMPARE(events_, events);
    QCOMPARE(watcher_->present(), looks.last());
}

// A symbolic link and its target are two paths to one device, so listing both must give one
// arrival and one departure.
void PresenceWatcherTest::twoNamesOfOneDevice_arriveAndLeaveOnce()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString device = folder.filePath(QStringLiteral("ttyUSB0"));
    const QString byId = folder.filePath(QStringLiteral("by-id-adapter"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file only has to exist, so that the link leads to something and both names can be traced
    // to the same place.
    file.close();
    QVERIFY(QFile::link(device, byId));
    watch([this] { return listed_; });

    // The link comes first in the list, so it is the name told, both now and at the departure.
    look({byId, device});
    look({});
    QCOMPARE(events_, (QStringList{'+' + byId, '-' + byId}));
}

void PresenceWatcherTest::extraPort_arrivesAndLeavesWithItsPath()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("adapter"));
    // Present from the start, so this port adds no event and shows where the extra one is placed
    // in the list.
    listed_ = {kPort};
    // The wrapped lister lists the extra path only while something exists there, so creating and
    // removing a plain file acts as plugging and unplugging.
    watch(withPresentExtraPorts({link}, [this] { return listed_; }));

    QFile file(link);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    watcher_->look();
    // Extra ports come ahead of those the wrapped lister returns.
    QCOMPARE(watcher_->present(), (QStringList{link, kPort}));
    QVERIFY(QFile::remove(link));
    watcher_->look();
    QCOMPARE(events_, (QStringList{'+' + link, '-' + link}));
}

void PresenceWatcherTest::runEnd_judgedByThePortsPresence_data()
{
    QTest::addColumn<QList<bool>>("listedAtLooks");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("leftDuringRun");
    // Expected only when three things meet: the port left during the run, was back before its end,
    // and the run failed. The two "blinked" rows differ in nothing but the last.
    QTest::addColumn<bool>("pluggedBack");
    // What the looks during the run told, then what one look with the port listed tells after it.
    QTest::addColumn<QStringList>("events");
    // The port is listed throughout, so even the look after the run tells nothing.
    QTest::newRow("stayed, failed") << QList<bool>{true} << false << false << false << QStringList();
    // A port that blinked out of the list during a good run still holds the adapter just served.
    QTest::newRow("blinked, passed") << QList<bool>{false, true} << true << true << false
                                     << QStringList{'-' + kPort, '~' + kPort};
    QTest::newRow("blinked, failed") << QList<bool>{false, true} << false << true << true
                                     << QStringList{'-' + kPort, '~' + kPort};
    // The port is still away when the run ends, so it was not plugged back whatever the result.
    // The look after the run then tells an arrival, not a return.
    QTest::newRow("gone, passed") << QList<bool>{false} << true << true << false
                                  << QStringList{'-' + kPort, '+' + kPort};
    QTest::newRow("gone, failed") << QList<bool>{false} << false << true << false
                                  << QStringList{'-' + kPort, '+' + kPort};
}

void PresenceWatcherTest::runEnd_judgedByThePortsPresence()
{
    QFETCH(QList<bool>, listedAtLooks);
    QFETCH(bool, passed);
    QFETCH(bool, leftDuringRun);
    QFETCH(bool, pluggedBack);
    QFETCH(QStringList, events);
    listed_ = {kPort};
    watch([this] { return listed_; });

    // From here until runEnded(), a port that comes back is told as returned instead of arrived.
    watcher_->runStarted(kPort);
    for (const bool listed : std::as_const(listedAtLooks))
        look(listed ? QStringList{kPort} : QStringList());
    QCOMPARE(watcher_->leftDuringRun(kPort), leftDuringRun);
    const PresenceWatcher::RunEnd end = watcher_->runEnded(kPort, passed);
    QCOMPARE(end.leftDuringRun, leftDuringRun);
    QCOMPARE(end.pluggedBack, pluggedBack);
    // Ending the run also forgets the departure, so it cannot count against the next run on the
    // same port.
    QVERIFY(!watcher_->leftDuringRun(kPort));
    // Once its run is over, a port that comes back arrives like any other.
    look({kPort});
    QCOMPARE(events_, events);
}

void PresenceWatcherTest::started_looksByItselfEveryTick()
{
    watch([this] { return listed_; });
    QSignalSpy arrived(watcher_.get(), &PresenceWatcher::arrived);
    // Changed after the watcher started with an empty list, so its next tick must find a new port
    // without look() being called.
    listed_ = {kPort};
    QVERIFY(arrived.wait(kLookWaitMs));
    watcher_->stop();
    // An emptied list would be told as a departure if the watcher still looked. The wait of 1000
    // ms below covers three ticks of 300 ms.
    listed_.clear();
    QSignalSpy left(watcher_.get(), &PresenceWatcher::left);
    QVERIFY2(!left.wait(1000), "a stopped watcher looked again");
}

QTEST_GUILESS_MAIN(PresenceWatcherTest)

#include "presence_watcher_test.moc"
