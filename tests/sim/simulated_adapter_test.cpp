/*
 * Plays the host at the other end of a simulated adapter's port and compares the raw bytes it
 * answers with frames written out by hand. A test sets AdapterOptions, creates the adapter, opens
 * its port as a HostPort, sends frames and reads replies; the adapter's counters and records then
 * show what it understood. The adapter answers from a thread of its own, so a test has to receive
 * a reply or wait for a frame before it looks at those records. The last test reaches the port
 * through a PortLink.
 */
#include "adapter-sim/port_link.h"
#include "adapter-sim/simulated_adapter.h"
#include "device/protocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace protocol;

// QTest::addColumn and QFETCH carry values as QVariant, which needs these declarations for types
// of our own. They have to stand outside any namespace.
Q_DECLARE_METATYPE(AdapterOptions)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

namespace {

// An upper bound, not a delay: receive returns as soon as it has the bytes it was asked for.
constexpr auto kReplyLimit = 2s;
// Long enough for a reply that was going to come to have come.
constexpr auto kQuietSpell = 200ms;

// The host's frames written out byte by byte, so that the simulator is checked against the wire
// layout and not against the host's own frame builders.
QByteArray bytes(const char *spacedHex)
{
    // fromHex skips the spaces, so frames can be written with one group for each byte.
    return QByteArray::fromHex(spacedHex);
}

// Prepare carries zero in byte 13, where most other commands have a checksum;
// badCommand_isIgnoredAndCounted checks that a filled one is refused.
const QByteArray kPrepare = bytes("11 59 00 00 00 00 00 00 00 00 00 00 00 00 00");
// Byte 4 holds the length, 8. The checksum adds up each byte times its position: 0x4c * 1 + 8 * 4
// = 76 + 32 = 108, which is the 6c in byte 13.
const QByteArray kStartUpload8 = bytes("11 4c 00 00 08 00 00 00 00 00 00 00 00 6c 00");
const QByteArray kNameLength = bytes("11 61 00 00 00 00 00 00 00 00 00 00 00 61 00");
const QByteArray kNameText = bytes("11 63 00 00 00 00 00 00 00 00 00 00 00 63 00");
// Index 0 and 1, data "ABCDEFGH".
const QByteArray kUpload0 = bytes("29 00 00 00 41 42 43 44 45 46 47 48 10 38 00");
// In packets the same weighted sum fills bytes 12 and 13, high byte first. For index 0 it is 65 *
// 4 + 66 * 5 and so on to 72 * 11, together 4152 or 0x1038; the index 1 at position 3 adds 3,
// giving 0x103b.
const QByteArray kUpload1 = bytes("29 00 00 01 41 42 43 44 45 46 47 48 10 3b 00");
// The sums match those of the upload packets, because the first byte, 2a here and 29 there, has
// position 0 and so no weight.
const QByteArray kVerify0 = bytes("2a 00 00 00 41 42 43 44 45 46 47 48 10 38 00");
const QByteArray kVerify1 = bytes("2a 00 00 01 41 42 43 44 45 46 47 48 10 3b 00");

QByteArray replyBytes(std::uint8_t code, QByteArray payload = {}, int length = kFrameSize)
{
    QByteArray bytes;
    bytes.append(char(kReplySync)).append(char(code)).append(payload);
    // Fills up with zeros to the full length. A payload that is already longer is not cut, so it
    // would show up as a mismatch.
    return bytes.leftJustified(length, '\0');
}

// Flips the lowest bit of the low checksum byte, 0x38 to 0x39 for kUpload0. The data stays intact,
// so nothing but the checksum can be the cause of a refusal.
QByteArray withBadChecksum(QByteArray frame)
{
    frame[13] = char(frame[13] ^ 0x01);
    return frame;
}

// The host's end of the line, with plain POSIX calls.
class HostPort {
public:
    // O_NOCTTY keeps the port from becoming the controlling terminal of the test program. A failed
    // open leaves -1, which isOpen reports.
    explicit HostPort(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~HostPort() { ::close(fd_); }
    // The descriptor has one owner; a copy would close it a second time.
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    void send(const QByteArray &frame) const
    {
        // A failing QCOMPARE leaves only this function: the test is marked as failed, but its
        // caller goes on to the next line.
        QCOMPARE(::write(fd_, frame.constData(), std::size_t(frame.size())), ssize_t(frame.size()));
    }

    // Up to `count` bytes, collected until the limit; stops early when the line fails.
    QByteArray receive(int count, std::chrono::milliseconds limit = kReplyLimit)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count && !failed_) {
            // The limit covers the whole collection, so bytes that trickle in one by one cannot
            // stretch it.
            const qint64 left = limit.count() - clock.elapsed();
            pollfd watched{fd_, POLLIN, 0};
            // A timeout or a failed poll ends the wait with whatever has come so far, and the
            // caller sees a short reply. A hang-up counts as an event, so the read below gets to
            // notice it.
            if (left <= 0 || ::poll(&watched, 1, int(left)) <= 0)
                break;
            char chunk[256];
            // Asks for no more than is still missing. Surplus bytes stay in the line, where
            // receiveNothingMore or the next receive finds them.
            const std::size_t wanted = std::min<std::size_t>(sizeof chunk, std::size_t(count - bytes.size()));
            const ssize_t got = ::read(fd_, chunk, wanted);
            // The end of the line and a read error count alike, and failed_ is not reset: later
            // calls return at once with nothing.
            if (got <= 0)
                failed_ = true;
            else
                bytes.append(chunk, got);
        }
        return bytes;
    }

    // Empty means that the line stayed quiet for the whole spell, or that it failed; a test that
    // cares about the difference also asks failed().
    QByteArray receiveNothingMore() { return receive(1, kQuietSpell); }
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
};

}  // namespace

class SimulatedAdapterTest : public QObject {
    Q_OBJECT

private slots:
    void twoPacketUpload_recordsImageAndEnd()
    {
        SimulatedAdapter adapter;
        HostPort host(adapter.portPath());
        // Flow-control bytes and erased-flash padding must reach the image untouched.
        const QByteArray image = QByteArray::fromHex("1113111300ff0d0a" "414243ffffffffff");
        // The announced length is 0x0b = 11: eight bytes in the first packet and three in the
        // second, whose other five are ff. Checksum of the start: 76 + 11 * 4 = 120 = 0x78.
        const QList<QByteArray> sent{bytes("11 4c 00 00 0b 00 00 00 00 00 00 00 00 78 00"),
                                     bytes("29 00 00 00 11 13 11 13 00 ff 0d 0a 0b 75 00"),
                                     bytes("29 00 00 01 41 42 43 ff ff ff ff ff 30 b6 00"),
                                     bytes("11 f5 00 00 00 00 00 00 00 00 00 00 00 00 00")};

        host.send(sent[0]);
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kUploadReady));
        host.send(sent[1]);
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kAccepted));
        host.send(sent[2]);
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kAccepted));
        host.send(sent[3]);

        // The end command gets no reply that could be waited for, so the test waits for the
        // adapter to record it before reading the results.
        QVERIFY(adapter.waitForCommand(command::kEndUpload, kReplyLimit));
        QVERIFY(adapter.endReceived());
        // The image keeps the padding of the last packet and is 16 bytes long, although 11 were
        // announced.
        QCOMPARE(adapter.receivedImage(), image);
        QCOMPARE(adapter.announcedLength(), 11u);
        QCOMPARE(adapter.startCommandCount(), 1);
        QCOMPARE(adapter.packetCount(packet::kUpload), 2);
        QCOMPARE(adapter.framesReceived(), sent);
        QCOMPARE(host.receiveNothingMore(), QByteArray());
    }

    // An upload packet is refused with a code of its own, a verify packet with the same answer as
    // differing data; only the counters tell why. Index 1 is ahead because no packet 0 came before
    // it.
    void badPacket_isRefusedAndCounted_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expectedReply");
        QTest::addColumn<int>("checksumErrors");
        QTest::addColumn<int>("indexErrors");

        const QByteArray rejected = replyBytes(reply::kRejected);
        const QByteArray different = replyBytes(reply::kVerifyResult, QByteArray(1, char(reply::kDifferent)));
        QTest::newRow("upload, bad checksum")
            << withBadChecksum(kUpload0) << rejected << 1 << 0;
        QTest::newRow("upload, index ahead") << kUpload1 << rejected << 0 << 1;
        QTest::newRow("verify, bad checksum")
            << withBadChecksum(kVerify0) << different << 1 << 0;
        QTest::newRow("verify, index ahead") << kVerify1 << different << 0 << 1;
    }

    void badPacket_isRefusedAndCounted()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expectedReply);
        QFETCH(int, checksumErrors);
        QFETCH(int, indexErrors);
        AdapterOptions options;
        // The same bytes as in kVerify0, so the answer "different" there can only come from the
        // bad checksum.
        options.firmware = "ABCDEFGH";
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        host.send(packet);

        QCOMPARE(host.receive(kFrameSize), expectedReply);
        QCOMPARE(adapter.checksumErrors(), checksumErrors);
        QCOMPARE(adapter.indexErrors(), indexErrors);
        // Holds for all rows: a refused upload packet must not be stored, and a verify packet
        // brings nothing to store.
        QCOMPARE(adapter.receivedImage(), QByteArray());
    }

    void badCommand_isIgnoredAndCounted_data()
    {
        QTest::addColumn<QByteArray>("command");

        QTest::newRow("start upload, checksum one off") << bytes("11 4c 00 00 08 00 00 00 00 00 00 00 00 6d 00");
        // 59 is what the weighted sum would give, but this command has to carry zero there.
        QTest::newRow("prepare with a checksum") << bytes("11 59 00 00 00 00 00 00 00 00 00 00 00 59 00");
        // The checksum is right for this content, 0x61 + 1 * 4 = 0x65, so it is the parameter
        // itself that is refused.
        QTest::newRow("name length with a parameter") << bytes("11 61 00 00 01 00 00 00 00 00 00 00 00 65 00");
        QTest::newRow("name text, last byte set") << bytes("11 63 00 00 00 00 00 00 00 00 00 00 00 63 01");
    }

    void badCommand_isIgnoredAndCounted()
    {
        QFETCH(QByteArray, command);
        SimulatedAdapter adapter;
        HostPort host(adapter.portPath());

        host.send(command);
        // A good command right behind the bad one makes the silence visible without a quiet spell:
        // replies come in order, so one to the bad command would arrive first.
        host.send(kPrepare);

        // The first reply to come is the prepare's: the bad command got none.
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kPrepared));
        QCOMPARE(adapter.checksumErrors(), 1);
    }

    void verifyPacket_comparesWithHeldFirmware_data()
    {
        QTest::addColumn<QByteArray>("secondPacket");
        QTest::addColumn<std::uint8_t>("expectedStatus");

        // J and K (4a 4b) are bytes 9 and 10 of the firmware. The packet goes six bytes past its
        // end, and those have to compare as ff.
        QTest::newRow("tail against erased flash")
            << bytes("2a 00 00 01 4a 4b ff ff ff ff ff ff 35 6f 00") << reply::kEqual;
        QTest::newRow("tail padded with zeros")
            << bytes("2a 00 00 01 4a 4b 00 00 00 00 00 00 02 a2 00") << reply::kDifferent;
        // The checksum fits the changed byte, 0x356f + 5 = 0x3574 for one more at position 5, so
        // the verdict comes from the comparison and not from a damaged frame.
        QTest::newRow("changed byte") << bytes("2a 00 00 01 4a 4c ff ff ff ff ff ff 35 74 00") << reply::kDifferent;
    }

    void verifyPacket_comparesWithHeldFirmware()
    {
        QFETCH(QByteArray, secondPacket);
        QFETCH(std::uint8_t, expectedStatus);
        AdapterOptions options;
        options.firmware = "ABCDEFGHJK";
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        // Starts a verify of 0x0a = 10 bytes; checksum 0x73 + 10 * 4 = 155 = 0x9b.
        host.send(bytes("11 73 00 00 0a 00 00 00 00 00 00 00 00 9b 00"));
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kVerifyReady));
        host.send(kVerify0);
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kVerifyResult, QByteArray(1, char(reply::kEqual))));
        host.send(secondPacket);

        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kVerifyResult, QByteArray(1, char(expectedStatus))));
    }

    void repeatedOffers_getScriptedVerdicts_data()
    {
        QTest::addColumn<AdapterOptions>("options");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QList<QByteArray>>("expectedReplies");

        const QByteArray data("ABCDEFGH");
        AdapterOptions rejectTwice;
        // The pair is the packet index and how many times it is refused: packet 0 twice, so the
        // third offer is accepted.
        rejectTwice.rejectPacket = {{0, 2}};
        QTest::newRow("rejected twice, then accepted")
            << rejectTwice << kUpload0
            << QList<QByteArray>{replyBytes(reply::kRejected), replyBytes(reply::kRejected),
                                 replyBytes(reply::kAccepted)};

        AdapterOptions differentOnce;
        // The firmware equals the packet, so the first "different" comes from the script alone and
        // the second offer shows the true result.
        differentOnce.firmware = data;
        differentOnce.differentPacket = {{0, 1}};
        const QByteArray equal = replyBytes(reply::kVerifyResult, QByteArray(1, char(reply::kEqual)));
        const QByteArray different = replyBytes(reply::kVerifyResult, QByteArray(1, char(reply::kDifferent)));
        QTest::newRow("different once, then equal")
            << differentOnce << kVerify0 << QList<QByteArray>{different, equal};
    }

    void repeatedOffers_getScriptedVerdicts()
    {
        QFETCH(AdapterOptions, options);
        QFETCH(QByteArray, packet);
        QFETCH(QList<QByteArray>, expectedReplies);
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        // The same frame is sent every time, so a refused packet must leave the adapter waiting
        // for the same index.
        for (const QByteArray &expected : expectedReplies) {
            host.send(packet);
            QCOMPARE(host.receive(kFrameSize), expected);
        }
    }

    void nameQuery_repliesLengthThenText_data()
    {
        QTest::addColumn<QByteArray>("name");

        QTest::newRow("ascii") << QByteArray("ABCDE");
        QTest::newRow("empty") << QByteArray();
        // Guards against treating the name as text or as signed characters; the bytes have to come
        // back unchanged.
        QTest::newRow("bytes above 0x7f") << QByteArray::fromHex("c0ff8041");
    }

    void nameQuery_repliesLengthThenText()
    {
        QFETCH(QByteArray, name);
        AdapterOptions options;
        options.name = name;
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        host.send(kNameLength);
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kNameLength, QByteArray(1, char(name.size()))));
        host.send(kNameText);
        // The text reply grows with the name and is not padded to a frame. The overhead is 5, as
        // the 205 bytes for a 200-byte name below show, so "ABCDE" takes 10.
        const int textLength = int(name.size()) + reply::kNameTextOverhead;
        QCOMPARE(host.receive(textLength), replyBytes(reply::kNameText, name, textLength));
        QCOMPARE(host.receiveNothingMore(), QByteArray());
    }

    void startReply_takesConfiguredShape_data()
    {
        QTest::addColumn<AdapterOptions>("options");
        QTest::addColumn<QByteArray>("expectedBytes");

        const QByteArray ready = replyBytes(reply::kUploadReady);
        QTest::newRow("plain") << AdapterOptions{} << ready;

        AdapterOptions stray;
        stray.strayBytes = QByteArray(2, '\0');
        QTest::newRow("stray bytes first") << stray << QByteArray(2, '\0') + ready;

        AdapterOptions wrongFirst;
        wrongFirst.wrongStartReply = reply::kPrepared;
        QTest::newRow("wrong reply first") << wrongFirst << replyBytes(reply::kPrepared) + ready;

        AdapterOptions cut;
        // Only the first 5 bytes of the start reply are sent; the quiet spell in the test proves
        // that the rest does not follow late.
        cut.cutReply = CutReply{ReplyKind::UploadStart, 5};
        QTest::newRow("cut short") << cut << ready.left(5);
    }

    void startReply_takesConfiguredShape()
    {
        QFETCH(AdapterOptions, options);
        QFETCH(QByteArray, expectedBytes);
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        host.send(kStartUpload8);

        // Asks for exactly the expected number of bytes, so a cut reply is complete at once and
        // does not use up the whole limit.
        QCOMPARE(host.receive(int(expectedBytes.size())), expectedBytes);
        QCOMPARE(host.receiveNothingMore(), QByteArray());
    }

    void switchOnDelay_ignoresEarlyStartCommands()
    {
        AdapterOptions options;
        options.switchOnDelay = 600ms;
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());
        QElapsedTimer sinceFirst;

        host.send(kStartUpload8);
        sinceFirst.start();
        QCOMPARE(host.receiveNothingMore(), QByteArray());
        // Sleeps until 800 ms after the first command, past the 600 ms delay. The quiet spell has
        // used about 200 of them; max keeps the rest from going negative on a slow machine.
        QTest::qSleep(int(std::max<qint64>(0, 800 - sinceFirst.elapsed())));
        host.send(kStartUpload8);

        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kUploadReady));
        // The ignored command counts too: the adapter records what it does not answer.
        QCOMPARE(adapter.startCommandCount(), 2);
    }

    void pacedReplies_takeTheLinesTime_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<qint64>("wireTimeUs");

        // 10 bits a byte at 115200 baud, over every request and reply; a pseudo-terminal alone
        // answers a short request in well under a millisecond.
        QTest::newRow("20 prepare replies, 20 x (15 + 15) bytes")
            << kPrepare << kFrameSize << 20 << qint64(52083);
        // 220 bytes of 10 bits are 2200 bits, and 2200 / 115200 s is 19097 us. The row above has
        // 600 bytes, 6000 bits, 52083 us. Both are rounded down, so exact pacing still passes.
        QTest::newRow("200-byte name text, 15 + 205 bytes")
            << kNameText << 205 << 1 << qint64(19097);
    }

    void pacedReplies_takeTheLinesTime()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, replyLength);
        QFETCH(int, exchanges);
        QFETCH(qint64, wireTimeUs);
        AdapterOptions options;
        options.paced = true;
        options.name = QByteArray(200, 'n');
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());
        QElapsedTimer sinceFirstSent;

        // The clock starts before the first send, because the time of the request on the wire
        // counts as well.
        sinceFirstSent.start();
        for (int exchange = 0; exchange < exchanges; ++exchange) {
            host.send(request);
            QCOMPARE(host.receive(replyLength).size(), replyLength);
        }

        const qint64 tookUs = sinceFirstSent.nsecsElapsed() / 1000;
        // Only the lower bound is checked: a busy machine can make replies later, but not earlier.
        QVERIFY2(tookUs >= wireTimeUs, qPrintable(QStringLiteral("replies after %1 us").arg(tookUs)));
    }

    void silentAdapter_answersNothingButRecords()
    {
        AdapterOptions options;
        options.silent = true;
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        host.send(kPrepare);
        host.send(kStartUpload8);

        // With no replies to wait for, this is what makes sure that both commands have been
        // recorded before they are counted.
        QVERIFY(adapter.waitForFrames(2, kReplyLimit));
        QCOMPARE(host.receiveNothingMore(), QByteArray());
        QCOMPARE(adapter.commandCount(command::kPrepare), 1);
        QCOMPARE(adapter.startCommandCount(), 1);
    }

    void closePortAfterPackets_hostLineFails()
    {
        AdapterOptions options;
        // The adapter takes one packet and then closes its port, so the second packet below stays
        // unanswered although 16 bytes were announced.
        options.vanish = Vanish{1, VanishMode::ClosePort};
        SimulatedAdapter adapter(options);
        HostPort host(adapter.portPath());

        host.send(bytes("11 4c 00 00 10 00 00 00 00 00 00 00 00 8c 00"));
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kUploadReady));
        host.send(kUpload0);
        QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kAccepted));
        host.send(bytes("29 00 00 01 49 4a 4b 4c 4d 4e 4f 50 12 1b 00"));

        QCOMPARE(host.receive(kFrameSize), QByteArray());
        // Tells a closed line from mere silence, for which receive would return the same empty
        // bytes.
        QVERIFY(host.failed());
        QVERIFY(!QFile::exists(adapter.portPath()));
        QCOMPARE(adapter.receivedImage(), QByteArray("ABCDEFGH"));
    }

    void hostReopensPort_adapterStillAnswers()
    {
        SimulatedAdapter adapter;
        for (int exchange = 0; exchange < 2; ++exchange) {
            // The port is closed at the end of each round and opened anew in the next. The adapter
            // sees a hang-up in between and must not take it for the end of its work.
            HostPort host(adapter.portPath());
            QVERIFY(host.isOpen());
            host.send(kPrepare);
            QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kPrepared));
        }
    }

    void destructor_returnsPromptlyMidFrame()
    {
        auto adapter = std::make_unique<SimulatedAdapter>();
        HostPort host(adapter->portPath());
        host.send(kPrepare.left(7));
        // Does two jobs: it gives the adapter time to read the 7 bytes and shows that a part of a
        // frame is not counted as one.
        QVERIFY(!adapter->waitForFrames(1, 50ms));

        QElapsedTimer clock;
        clock.start();
        // The host's end is still open and 8 bytes are still missing, so neither a hang-up nor the
        // rest of the frame can wake the thread; the destructor has to do it.
        adapter.reset();

        QVERIFY2(clock.elapsed() < 5000, "the serving thread did not stop");
    }

    void portLink_appearsAfterItsDelay_andGoesWithIt_data()
    {
        QTest::addColumn<std::chrono::milliseconds>("appearAfter");
        QTest::newRow("at once") << 0ms;
        QTest::newRow("after 300 ms") << 300ms;
    }

    void portLink_appearsAfterItsDelay_andGoesWithIt()
    {
        QFETCH(std::chrono::milliseconds, appearAfter);
        const SimulatedAdapter adapter;
        QTemporaryDir folder;
        const QString link = folder.filePath(QStringLiteral("adapter"));
        {
            const PortLink portLink(link, adapter.portPath(), appearAfter);
            // Without a delay the link has to exist once the constructor returns; with 300 ms it
            // must not be there yet.
            QCOMPARE(QFileInfo(link).isSymLink(), appearAfter.count() == 0);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 5000);
            HostPort host(link);
            QVERIFY(host.isOpen());
            host.send(kPrepare);
            QCOMPARE(host.receive(kFrameSize), replyBytes(reply::kPrepared));
        }
        // Asks about the link itself, not its target. The adapter is still alive here, so the link
        // can only have gone with the PortLink.
        QVERIFY(!QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(SimulatedAdapterTest)
#include "simulated_adapter_test.moc"
