/*
 * Runs WatchMode against simulated adapters. A port added to listed_ is found at a later look,
 * uploaded to, verified, and counted as good or failed. The tests steer by changing listed_ and
 * then check the signals, the counts and what the simulated adapter itself received. Looks and
 * transfers run on their own, so results are awaited with generous limits, and that nothing more
 * happens is shown by waiting for several ticks.
 */
#include "adapter-sim/simulated_adapter.h"
#include "device/protocol.h"
#include "ports/watch_mode.h"
#include "support/test_image.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests expect 12 verification packets for these 96 bytes, which is 8 bytes a packet.
const QByteArray kImage = testImage(96);
// Several looks at the port list: a serving that was going to start would have started.
constexpr int kSeveralTicksMs = 1500;

// The adapter's firmware is the very image the watch uploads, so a verification that runs to its
// end finds no difference.
AdapterOptions holdingTheImage()
{
    AdapterOptions options;
    options.firmware = kImage;
    return options;
}

// Counts the commands that end an upload, so one broken off halfway does not show here.
int uploadsReceived(const SimulatedAdapter &adapter)
{
    return adapter.commandCount(protocol::command::kEndUpload);
}

}  // namespace

class WatchModeTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void portServedOnceWhileItStays_andAgainAfterComingBack();
    void twoPortsInOneTick_areServedTogether();
    void portBlinked_duringUpload_isVerified_andWrittenOnce();
    void portReplugged_duringAFailedRun_isServedExactlyOnceMore();
    void stoppedBeforeVerification_isNeverPassed();
    void twoNamesOfOneAdapter_getOneWriter();
    void stop_endsRunningTransfers_andCountsThemFailed();
    void readName_afterVerification_unansweredNameStaysPassed();

private:
    // Kept for all the tests, while init() and cleanup() run around each one. What a test leaves
    // in it is still there for the next.
    QTemporaryDir folder_;
    QString imagePath_;
    QString previousFolder_;
    // Read by the lister at each look, so changing it plugs and unplugs ports for the running
    // watch.
    QStringList listed_;
    std::unique_ptr<WatchMode> watch_;
};

void WatchModeTest::init()
{
    QVERIFY(folder_.isValid());
    // The journal goes to the working folder.
    previousFolder_ = QDir::currentPath();
    // Must come before the watch is made, so that the journal does not land in the folder the test
    // was started from.
    QDir::setCurrent(folder_.path());
    imagePath_ = folder_.filePath(QStringLiteral("upfile.bin"));
    QFile file(imagePath_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kImage);
    file.close();
    // A port present at the start is no adapter; serving it would count a failure.
    listed_ = {QStringLiteral("/dev/quelvar-laptop-port")};
    watch_ = std::make_unique<WatchMode>([this] { return listed_; }, imagePath_, true,
                                         JournalContext{kJournalFileName, QStringLiteral("quelvar-flash"), {}, {}});
    watch_->start();
}

void WatchModeTest::cleanup()
{
    // The watch goes first, so it is no longer at work when the working folder changes back.
    watch_.reset();
    QDir::setCurrent(previousFolder_);
}

void WatchModeTest::portServedOnceWhileItStays_andAgainAfterComingBack()
{
    SimulatedAdapter adapter(holdingTheImage());
    QSignalSpy done(watch_.get(), &WatchMode::adapterDone);
    QSignalSpy started(watch_.get(), &WatchMode::adapterStarted);
    QSignalSpy gone(watch_.get(), &WatchMode::portGone);

    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QCOMPARE(done.last(), (QVariantList{adapter.portPath(), true}));
    QCOMPARE(adapter.packetCount(protocol::packet::kVerify), 12);
    // wait() answers only to a new signal, so the start already recorded does not count.
    QVERIFY2(!started.wait(kSeveralTicksMs), "a port that stayed was served again");
    QCOMPARE(uploadsReceived(adapter), 1);

    listed_.removeAll(adapter.portPath());
    // The departure has to be seen before the port is listed again. Gone and back between two
    // looks would go unnoticed, and no second serving would follow.
    QVERIFY(gone.wait(kSeveralTicksMs));
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    QCOMPARE(uploadsReceived(adapter), 2);
    QCOMPARE(watch_->good(), 2);
    // The port present from the start is covered here too: had it been served, it would have
    // counted as a failure.
    QCOMPARE(watch_->failed(), 0);
    QCOMPARE(QFile(kJournalFileName).size() > 0, true);
}

void WatchModeTest::twoPortsInOneTick_areServedTogether()
{
    // Each upload waits half a second for its adapter, far longer than starting a thread takes.
    AdapterOptions options = holdingTheImage();
    options.switchOnDelay = std::chrono::milliseconds(500);
    SimulatedAdapter first(options);
    SimulatedAdapter second(options);
    QStringList events;
    // adapterDone comes once for a port, so the single operations are followed on the transfers
    // instead. With `this` as the context, the lambda runs in the test's thread and `events` needs
    // no lock.
    connect(&watch_->transfers(), &PortTransfers::started, this,
            [&](const QString &port, Operation operation) { events << operationName(operation) + ' ' + port; });
    QSignalSpy done(watch_.get(), &WatchMode::adapterDone);

    listed_ << first.portPath() << second.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
    // Both uploads began before either verification: neither port waited for the other.
    QStringList firstTwo = events.mid(0, 2);
    // Which of the two ports starts first is not part of the check, so both lists are sorted
    // before they are compared.
    firstTwo.sort();
    QStringList uploads{"upload " + first.portPath(), "upload " + second.portPath()};
    uploads.sort();
    QCOMPARE(firstTwo, uploads);
    QCOMPARE(uploadsReceived(first), 1);
    QCOMPARE(uploadsReceived(second), 1);
    QCOMPARE(watch_->good(), 2);
}

void WatchModeTest::portBlinked_duringUpload_isVerified_andWrittenOnce()
{
    // The first start command is ignored, so the upload waits for the next offer 3 s later.
    AdapterOptions options = holdingTheImage();
    options.switchOnDelay = std::chrono::milliseconds(500);
    SimulatedAdapter adapter(options);
    QSignalSpy done(watch_.get(), &WatchMode::adapterDone);
    QSignalSpy started(watch_.get(), &WatchMode::adapterStarted);
    QSignalSpy gone(watch_.get(), &WatchMode::portGone);

    listed_ << adapter.portPath();
    // A start command received shows that the upload is running, so the port goes away in the
    // middle of it. The adapter ignores commands for its first 500 ms, and the 3 s until the next
    // offer leave time for the departure to be seen, which may take up to 1.5 s.
    QTRY_VERIFY_WITH_TIMEOUT(adapter.startCommandCount() > 0, 10000);
    listed_.removeAll(adapter.portPath());
    QVERIFY(gone.wait(kSeveralTicksMs));
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    QCOMPARE(done.last(), (QVariantList{adapter.portPath(), true}));
    // The full 12 packets: leaving the list for a moment did not cut the verification short.
    QCOMPARE(adapter.packetCount(protocol::packet::kVerify), 12);
    // No second writer follows: the next look finds nothing new to serve.
    started.clear();
    // A second adapter serves as a marker. Once it has been started, the watch has looked again
    // since the first one was done, and it must be the first start recorded after the clear. A
    // further serving of the port that blinked would have come before it or shown in its upload
    // count.
    SimulatedAdapter next(holdingTheImage());
    listed_ << next.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    QCOMPARE(started.first().first().toString(), next.portPath());
    QCOMPARE(uploadsReceived(adapter), 1);
}

void WatchModeTest::portReplugged_duringAFailedRun_isServedExactlyOnceMore()
{
    // Every packet is refused, so each run fails at its packet limit, a few seconds in.
    AdapterOptions options = holdingTheImage();
    options.rejectAll = true;
    SimulatedAdapter adapter(options);
    QSignalSpy started(watch_.get(), &WatchMode::adapterStarted);
    QSignalSpy done(watch_.get(), &WatchMode::adapterDone);
    QSignalSpy gone(watch_.get(), &WatchMode::portGone);

    listed_ << adapter.portPath();
    // The port must go and come back while the first run is still going, as only then does its
    // failure lead to another run.
    QTRY_VERIFY_WITH_TIMEOUT(adapter.startCommandCount() > 0, 10000);
    listed_.removeAll(adapter.portPath());
    QVERIFY(gone.wait(kSeveralTicksMs));
    listed_ << adapter.portPath();
    // The first result is the run during which the port was away, the second is the one it earned
    // by coming back.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
    // The second run failed too, on a port that stayed plugged in: no third run follows.
    QVERIFY2(!started.wait(kSeveralTicksMs), "the re-plugged port was served a third time");
    QCOMPARE(started.size(), 2);
}

void WatchModeTest::stoppedBeforeVerification_isNeverPassed()
{
    SimulatedAdapter adapter(holdingTheImage());
    QSignalSpy finished(watch_.get(), &WatchMode::adapterFinished);
    // Stopped once the last packet is in: the upload may still end well, its verification cannot run.
    connect(&watch_->transfers(), &PortTransfers::progressed, this, [this](const QString &, qint64 bytes) {
        // The transfer reports bytes as it goes; only the full 96 mean that the last packet is in.
        if (bytes == kImage.size())
            watch_->stop();
    });
    listed_ << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // The report is the signal's third argument, after the port and the operation.
    const auto report = finished.first().at(2).value<TransferReport>();
    // Even if the upload itself ended well, nothing has been compared yet, so the result must not
    // read as a pass.
    QVERIFY(report.finishCode != 0);
    QCOMPARE(report.reason, FinishReason::Stopped);
    QCOMPARE(watch_->good(), 0);
    QCOMPARE(adapter.packetCount(protocol::packet::kVerify), 0);
}

void WatchModeTest::twoNamesOfOneAdapter_getOneWriter()
{
    SimulatedAdapter adapter(holdingTheImage());
    const QString link = folder_.filePath(QStringLiteral("by-id-adapter"));
    QVERIFY(QFile::link(adapter.portPath(), link));
    QSignalSpy started(watch_.get(), &WatchMode::adapterStarted);
    QSignalSpy done(watch_.get(), &WatchMode::adapterDone);

    // Both names turn up in the same look. Two writers on one adapter would mix their packets, so
    // only one may start.
    listed_ << link << adapter.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QCOMPARE(started.size(), 1);
    QCOMPARE(uploadsReceived(adapter), 1);
    // The folder is shared by the tests, so the link is taken away again by the one that made it.
    QVERIFY(QFile::remove(link));
}

void WatchModeTest::stop_endsRunningTransfers_andCountsThemFailed()
{
    AdapterOptions silentOptions;
    // This adapter never answers, so its upload is certain to be still waiting when the stop
    // comes.
    silentOptions.silent = true;
    SimulatedAdapter silent(silentOptions);
    QSignalSpy stopped(watch_.get(), &WatchMode::stopped);

    listed_ << silent.portPath();
    // Without a running transfer the stop would have nothing to end and the failed count would
    // stay at 0.
    QTRY_VERIFY_WITH_TIMEOUT(silent.startCommandCount() > 0, 10000);
    watch_->stop();
    // The stop has to break into the wait for an answer; the 5 s limit fails a transfer that is
    // left to run on.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 5000);
    QCOMPARE(watch_->good(), 0);
    QCOMPARE(watch_->failed(), 1);
}

void WatchModeTest::readName_afterVerification_unansweredNameStaysPassed()
{
    AdapterOptions naming = holdingTheImage();
    // \xC4 is a single byte that would not be valid UTF-8 here. It is expected back as U+00C4, so
    // the name is read as Latin-1.
    naming.name = "QV-7 \xC4";
    SimulatedAdapter named(naming);
    AdapterOptions mute = holdingTheImage();
    // The reply to the question for the name's length is cut to 0 bytes, so this adapter passes
    // its verification but gives no name.
    mute.cutReply = CutReply{ReplyKind::NameLength, 0};
    SimulatedAdapter unnamed(mute);
    // Set before either port is listed, so that it holds for both transfers.
    watch_->transfers().setReadName(true);
    QMap<QString, TransferReport> reports;
    connect(watch_.get(), &WatchMode::adapterFinished, this,
            [&](const QString &port, Operation operation, const TransferReport &report) {
                // A failed comparison only leaves the lambda, but still marks the test as failed.
                // The report for that port is then missing, and the wait below runs out.
                QCOMPARE(operation, Operation::Verify);
                reports.insert(port, report);
            });

    listed_ << named.portPath() << unnamed.portPath();
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, 20000);
    QCOMPARE(reports[named.portPath()].finishCode, 0);
    QCOMPARE(reports[named.portPath()].name, QStringLiteral("QV-7 \u00C4"));
    QCOMPARE(reports[unnamed.portPath()].finishCode, 0);
    // A missing name leaves this empty and does not touch the result, so both adapters count as
    // good.
    QCOMPARE(reports[unnamed.portPath()].name, QString());
    QCOMPARE(watch_->good(), 2);
    // Asked once, and only after the whole verification.
    QCOMPARE(named.commandCount(protocol::command::kNameLength), 1);
    // Byte 1 of a frame is compared with the command. The request for the name's text is the last
    // frame received, so no verification packet came after it.
    QCOMPARE(named.framesReceived().last().at(1), char(protocol::command::kNameText));
    // With no length to go by, the text is never asked for.
    QCOMPARE(unnamed.commandCount(protocol::command::kNameText), 0);
}

QTEST_GUILESS_MAIN(WatchModeTest)

#include "watch_mode_test.moc"
