/*
 * Tests the two ways of reading a 15-byte reply, on a scripted line with a fake clock, so that
 * limits of seconds cost no real time. synchronisedRead() drops bytes until the sync byte 12 and
 * then collects; rawRead() takes the bytes as they come. Each case schedules arrivals in seconds,
 * reads with a limit counted from the clock's origin, and checks the bytes, the complete flag or
 * the time used.
 */
#include "device/frames.h"
#include "device/link.h"
#include "support/scripted_line.h"

#include <QTest>

using namespace std::chrono_literals;

class LineReadsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void synchronisedRead_data();
    void synchronisedRead();
    void rawRead_data();
    void rawRead();
    void byteBeyondReply_staysForNextRead();
    void streamWithoutSync_cannotHoldPastLimit();
    void idlePoll_runsBeforeTimeCheckAndSetsWake();

private:
    // Declared before line_, which is built on it, so the line is destroyed first.
    FakeClock clock_;
    std::unique_ptr<ScriptedLine> line_;
};

void LineReadsTest::init()
{
    // Runs before every data row. The clock is reset before the new line is made from it, so each
    // row starts at time zero with nothing scheduled.
    clock_ = FakeClock();
    line_ = std::make_unique<ScriptedLine>(clock_);
}

void LineReadsTest::synchronisedRead_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray reply = replyFrame("12 53 01 02 03");
    QTest::newRow("leading 00 00 dropped") << QList<double>{0.1} << QList<QByteArray>{hexBytes("00 00") + reply} << true << reply;
    // The 15 bytes arrive as 1, 7 and 7, the last at 1.9 seconds, so the read has to keep
    // collecting across chunks.
    QTest::newRow("cut into odd slices") << QList<double>{0.1, 0.5, 1.9}
                                         << QList<QByteArray>{reply.left(1), reply.mid(1, 7), reply.mid(8)} << true << reply;
    // Once the first 12 has been found, further bytes of that value belong to the reply and must
    // not restart it.
    QTest::newRow("sync inside reply is data") << QList<double>{0.1} << QList<QByteArray>{replyFrame("12 12 12")} << true
                                               << replyFrame("12 12 12");
    QTest::newRow("last byte exactly at limit is in time") << QList<double>{0.1, 2.0}
                                                           << QList<QByteArray>{reply.left(14), reply.mid(14)} << true << reply;
    // The late byte is still handed back, so bytes holds all 15 while complete is false. Callers
    // have to look at the flag, not at the size.
    QTest::newRow("last byte past limit times out") << QList<double>{0.1, 2.001}
                                                    << QList<QByteArray>{reply.left(14), reply.mid(14)} << false << reply;
    QTest::newRow("14 bytes then silence") << QList<double>{0.1} << QList<QByteArray>{reply.left(14)} << false << reply.left(14);
    QTest::newRow("silence") << QList<double>{} << QList<QByteArray>{} << false << QByteArray();
}

void LineReadsTest::synchronisedRead()
{
    QFETCH(QList<double>, times);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, complete);
    QFETCH(QByteArray, bytes);
    for (int i = 0; i < times.size(); ++i)
        line_->arriveAt(times[i], chunks[i]);
    // The leading :: is needed: inside this class the plain name would find the test slot.
    const Reply got = ::synchronisedRead(Link{*line_, clock_}, 15, 2s, clock_.origin());
    QCOMPARE(got.complete, complete);
    QCOMPARE(got.bytes.toHex(' '), bytes.toHex(' '));
    QVERIFY(line_->elapsed() <= 2.01);
}

void LineReadsTest::rawRead_data()
{
    QTest::addColumn<QByteArray>("arriving");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("bytes");
    // 16 bytes arrive and the first 15 are returned, the leading 00 included. The same input would
    // lose that 00 in synchronisedRead().
    QTest::newRow("00 12 01 taken as it comes") << hexBytes("00") + replyFrame("12 01") << true
                                                << (hexBytes("00") + replyFrame("12 01")).left(15);
    QTest::newRow("exact reply") << replyFrame("12 01") << true << replyFrame("12 01");
    QTest::newRow("14 bytes") << replyFrame("12 01").left(14) << false << replyFrame("12 01").left(14);
}

void LineReadsTest::rawRead()
{
    QFETCH(QByteArray, arriving);
    QFETCH(bool, complete);
    QFETCH(QByteArray, bytes);
    line_->arriveAt(0.5, arriving);
    const Reply got = ::rawRead(Link{*line_, clock_}, 5s, clock_.origin());
    QCOMPARE(got.complete, complete);
    QCOMPARE(got.bytes.toHex(' '), bytes.toHex(' '));
}

void LineReadsTest::byteBeyondReply_staysForNextRead()
{
    // Both replies arrive together as 30 bytes. If the first read took more than its 15, the
    // second could not come out whole.
    line_->arriveAt(0.1, replyFrame("12 02") + replyFrame("12 01"));
    const Link link{*line_, clock_};
    QVERIFY(isReply(::rawRead(link, 5s, clock_.origin()).bytes, 0x02));
    QVERIFY(isReply(::rawRead(link, 5s, clock_.origin()).bytes, 0x01));
}

void LineReadsTest::streamWithoutSync_cannotHoldPastLimit()
{
    // One byte every 10 ms up to 3.99 seconds, well past the limit. The 2 seconds cover the read
    // as a whole; a limit that started again with each byte would run on to the end of the stream.
    for (int i = 0; i < 400; ++i)
        line_->arriveAt(i * 0.01, QByteArray(1, '\x55'));
    const Reply got = ::synchronisedRead(Link{*line_, clock_}, 15, 2s, clock_.origin());
    QVERIFY(!got.complete);
    QVERIFY(got.bytes.isEmpty());
    QVERIFY(line_->elapsed() > 2.0 && line_->elapsed() < 2.02);
}

void LineReadsTest::idlePoll_runsBeforeTimeCheckAndSetsWake()
{
    QList<double> polls;
    // The returned instant says when the poll wants to run next.
    const IdlePoll poll = [&](Clock::Instant now) {
        polls << clock_.secondsSinceOrigin(now);
        return now + 700ms;
    };
    ::synchronisedRead(Link{*line_, clock_}, 15, 2s, clock_.origin(), poll);
    // Polls fall at 0, 0.7 and 1.4 seconds and once more after 2.0. That fourth one happens
    // because the poll comes before the time check; the other way round there would be three.
    QCOMPARE(polls.size(), 4);
    QCOMPARE(polls.first(), 0.0);
    QVERIFY(polls.last() > 2.0);
}

QTEST_APPLESS_MAIN(LineReadsTest)
#include "line_reads_test.moc"
