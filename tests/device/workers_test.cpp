/*
 * Runs the upload, verify and name workers against a simulated adapter and checks both what they
 * report and what the adapter received. A test sets the adapter's options, writes an image where
 * one is needed, hands the paths to a worker and calls it directly, so the work is done in the
 * test's own thread and the signal spies are filled when the call returns. Spies must be attached
 * before that call. The finish codes expected here are 0 for success, 1 for a failure and 2 for a
 * verify mismatch.
 */
#include "adapter-sim/simulated_adapter.h"
#include "device/protocol.h"
#include "device/thread_name.h"
#include "device/thread_upload.h"
#include "device/thread_verif.h"
#include "support/test_image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Lets the type be a test column and be read with QFETCH; the macro has to stand at global scope,
// outside the namespace below.
Q_DECLARE_METATYPE(FinishReason)

namespace {

// An end command has no reply, so the worker returns before the simulator's thread may have read it.
constexpr auto kEndCommandArrival = 10s;

// With 8-byte packets, 1001 bytes grow by 7 to 1008, while 160 is already a multiple and comes
// back unchanged.
QByteArray padded(QByteArray image)
{
    while (image.size() % protocol::kPacketDataSize)
        image.append(char(protocol::kPaddingByte));
    return image;
}

// -1 is no code these tests expect, so a worker that emitted no finish signal fails the
// comparison.
int lastFinishCode(const QSignalSpy &spy)
{
    return spy.isEmpty() ? -1 : spy.last().first().toInt();
}

// No report reads as Ok, so use this only where a failure reason is expected; a missing report
// then fails the test.
FinishReason lastReason(const QSignalSpy &reports)
{
    return reports.isEmpty() ? FinishReason::Ok : reports.last().first().value<TransferReport>().reason;
}

}  // namespace

class WorkersTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void oddSizedImage_arrivesByteExactWithPaddedTail();
    void rejectedPackets_areRetriedUntilAccepted();
    void verify_data();
    void verify();
    void name_data();
    void name();
    void portFailures_finishWithCode1_data();
    void portFailures_finishWithCode1();
    void imageFileMissing_orTooLarge_finishesWithCode1();

private:
    void writeImage(const QByteArray &image);
    QTemporaryDir folder_;
    QString imagePath_;
};

// QtTest calls this before each test function and each data row. The folder lives as long as the
// test object, so an image left by an earlier run has to be deleted here.
void WorkersTest::init()
{
    QVERIFY(folder_.isValid());
    imagePath_ = folder_.filePath(QStringLiteral("upfile.bin"));
    QFile::remove(imagePath_);
}

// The file is flushed and closed when it goes out of scope, before the worker opens the same path.
void WorkersTest::writeImage(const QByteArray &image)
{
    QFile file(imagePath_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
}

void WorkersTest::oddSizedImage_arrivesByteExactWithPaddedTail()
{
    AdapterOptions options;
    options.switchOnDelay = 400ms;
    options.strayBytes = QByteArray::fromHex("0000");
    SimulatedAdapter adapter(options);
    // 1001 bytes are 125 full packets and one byte more, hence the 126 progress signals below.
    const QByteArray image = testImage(1001);
    writeImage(image);
    ThreadUpload worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath_;
    QSignalSpy started(&worker, &ThreadUpload::startSignal);
    QSignalSpy progress(&worker, &ThreadUpload::progressSignal);
    QSignalSpy finished(&worker, &ThreadUpload::finishSignal);
    worker.run();
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(lastFinishCode(finished), 0);
    QCOMPARE(progress.size(), 126);
    QCOMPARE(progress.last().first().toInt(), 126);
    // The announced length is the real one, without the padding, although 1008 bytes arrive.
    QCOMPARE(adapter.announcedLength(), 1001u);
    QCOMPARE(adapter.receivedImage(), padded(image));
    QVERIFY(adapter.waitForCommand(protocol::command::kEndUpload, kEndCommandArrival));
    QVERIFY(adapter.endReceived());
    QCOMPARE(adapter.checksumErrors() + adapter.indexErrors(), 0);
    QVERIFY(adapter.startCommandCount() >= 1);
}

void WorkersTest::rejectedPackets_areRetriedUntilAccepted()
{
    AdapterOptions options;
    // Packet 0 is refused once and packet 5 three times, which gives the minimum of 4 checked at
    // the end.
    options.rejectPacket = {{0, 1}, {5, 3}};
    options.rejectEvery = 7;
    SimulatedAdapter adapter(options);
    const QByteArray image = testImage(160);
    writeImage(image);
    ThreadUpload worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath_;
    QSignalSpy finished(&worker, &ThreadUpload::finishSignal);
    worker.run();
    QCOMPARE(lastFinishCode(finished), 0);
    QCOMPARE(adapter.receivedImage(), image);
    // 160 bytes make 20 packets, and each refusal must cost exactly one resend.
    QCOMPARE(adapter.packetCount(protocol::packet::kUpload), 20 + adapter.rejectedCount());
    QVERIFY(adapter.rejectedCount() >= 4);
}

void WorkersTest::verify_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("confirmed");
    const QByteArray image = testImage(77);
    QByteArray changed = image;
    // Packet 2 holds bytes 16 to 23, so this change leaves packets 0 and 1 to be confirmed. In the
    // equal case 77 bytes make 10 packets, the last with 5 image bytes and 3 of padding.
    changed[20] = char(changed[20] ^ 0x10);
    QTest::newRow("same, padded tail compares to erased flash") << image << image << 0 << 10;
    QTest::newRow("different in packet 2") << changed << image << 2 << 2;
}

void WorkersTest::verify()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, image);
    QFETCH(int, code);
    QFETCH(int, confirmed);
    AdapterOptions options;
    options.firmware = held;
    SimulatedAdapter adapter(options);
    writeImage(image);
    ThreadVerif worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath_;
    QSignalSpy progress(&worker, &ThreadVerif::progressSignal);
    QSignalSpy finished(&worker, &ThreadVerif::finishSignal);
    QElapsedTimer took;
    took.start();
    worker.verif();
    QCOMPARE(lastFinishCode(finished), code);
    QCOMPARE(progress.size(), confirmed);
    // Only a full match ends with the end command; after a mismatch the adapter must not have seen
    // one.
    if (code == 0)
        QVERIFY(adapter.waitForCommand(protocol::command::kEndVerify, kEndCommandArrival));
    else
        QCOMPARE(adapter.commandCount(protocol::command::kEndVerify), 0);
    if (code == 2)
        QVERIFY(took.elapsed() >= 1000);
}

void WorkersTest::name_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("code");
    QTest::newRow("ASCII") << QByteArray("ABCDE") << false << "ABCDE" << 0;
    // E9 and FF become the characters with the same code points; read as UTF-8 these two bytes
    // would be invalid.
    QTest::newRow("bytes above 7F as Latin-1") << QByteArray("fw\xE9\xFF") << false << QString::fromLatin1("fw\xE9\xFF") << 0;
    // An empty name is a success. The silent adapter gives the same empty text, so only the code
    // tells the two apart.
    QTest::newRow("length 0") << QByteArray() << false << "" << 0;
    QTest::newRow("silent") << QByteArray("ABC") << true << "" << 1;
}

void WorkersTest::name()
{
    QFETCH(QByteArray, held);
    QFETCH(bool, silent);
    QFETCH(QString, expected);
    QFETCH(int, code);
    AdapterOptions options;
    options.name = held;
    options.silent = silent;
    options.strayBytes = QByteArray::fromHex("0055");
    SimulatedAdapter adapter(options);
    ThreadName query;
    query.com_port = adapter.portPath();
    QSignalSpy finished(&query, &ThreadName::finishSignal);
    QCOMPARE(query.name(), expected);
    QCOMPARE(lastFinishCode(finished), code);
    QCOMPARE(adapter.commandCount(protocol::command::kNameText), silent ? 0 : 1);
}

void WorkersTest::portFailures_finishWithCode1_data()
{
    QTest::addColumn<bool>("portExists");
    QTest::addColumn<FinishReason>("uploadReason");
    // Once unplugged, the port is gone, so the operations after the upload cannot open it.
    QTest::newRow("missing port") << false << FinishReason::CannotOpen;
    QTest::newRow("adapter unplugged mid-transfer") << true << FinishReason::PortLost;
}

// The upload has to run first: in the unplugged row its transfer is what makes the adapter close
// the port, and verify and name then find nothing to open.
void WorkersTest::portFailures_finishWithCode1()
{
    QFETCH(bool, portExists);
    QFETCH(FinishReason, uploadReason);
    AdapterOptions options;
    options.vanish = Vanish{10, VanishMode::ClosePort};
    SimulatedAdapter adapter(options);
    writeImage(testImage(400));
    const QString port = portExists ? adapter.portPath() : QStringLiteral("/dev/quelvar-no-such-port");
    ThreadUpload upload;
    ThreadVerif verify;
    ThreadName query;
    upload.com_port = verify.com_port = query.com_port = port;
    upload.imagePath = verify.imagePath = imagePath_;
    QSignalSpy uploadFinished(&upload, &ThreadUpload::finishSignal);
    QSignalSpy uploadReport(&upload, &ThreadUpload::reportSignal);
    QElapsedTimer took;
    took.start();
    upload.run();
    QCOMPARE(uploadFinished.size(), 1);
    QCOMPARE(lastFinishCode(uploadFinished), 1);
    QCOMPARE(lastReason(uploadReport), uploadReason);
    QVERIFY2(took.elapsed() < 4000, "a failing port must end the transfer at once, not by a time limit");
    QSignalSpy verifyFinished(&verify, &ThreadVerif::finishSignal);
    QSignalSpy verifyReport(&verify, &ThreadVerif::reportSignal);
    verify.verif();
    QCOMPARE(lastFinishCode(verifyFinished), 1);
    QCOMPARE(lastReason(verifyReport), FinishReason::CannotOpen);
    QSignalSpy nameFinished(&query, &ThreadName::finishSignal);
    QCOMPARE(query.name(), QString());
    QCOMPARE(lastFinishCode(nameFinished), 1);
    QCOMPARE(query.reason(), FinishReason::CannotOpen);
}

// Both runs must fail before the adapter is started, which the start count of 0 at the end checks
// for the pair. One worker serves twice, so the spy must grow by exactly one signal a run.
void WorkersTest::imageFileMissing_orTooLarge_finishesWithCode1()
{
    SimulatedAdapter adapter;
    ThreadUpload worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath_;
    QSignalSpy finished(&worker, &ThreadUpload::finishSignal);
    worker.run();
    QCOMPARE(lastFinishCode(finished), 1);

    QFile file(imagePath_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A file of exactly the limit is already refused, so an image must be at least one byte
    // shorter. resize() sets the length without writing contents.
    QVERIFY(file.resize(protocol::kImageLengthLimit));
    file.close();
    worker.run();
    QCOMPARE(finished.size(), 2);
    QCOMPARE(lastFinishCode(finished), 1);
    QCOMPARE(adapter.startCommandCount(), 0);
}

// Builds main() around a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(WorkersTest)
#include "workers_test.moc"
