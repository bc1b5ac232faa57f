/*
 * Runs the start offer, packet transfer, prepare and name exchanges against a ScriptedLine and
 * checks which frames went out, when, and how the exchange ended. A test first scripts the device,
 * with arriveAt for replies at fixed times or answerWith for replies that depend on the frame
 * sent, then makes one blocking call and inspects the result, line_->sent and line_->elapsed().
 * The line and the code under test share one FakeClock, so time limits are measured on that clock.
 * Scripting has to come before the call, because nothing else feeds the line while it runs.
 */
#include "device/frames.h"
#include "device/name_query.h"
#include "device/prepare_exchange.h"
#include "device/protocol.h"
#include "device/transfer.h"
#include "support/scripted_line.h"
#include "support/test_image.h"

#include <QTest>

// Lets FinishReason travel through addColumn and QFETCH; the macro has to stand at global scope,
// before the first use of the type in a data table.
Q_DECLARE_METATYPE(FinishReason)

namespace {

// Matches whole frames byte for byte, so a resent packet counts only if its index and payload are
// unchanged.
QList<double> timesOf(const QList<ScriptedLine::Sent> &sent, const QByteArray &frame)
{
    QList<double> times;
    for (const auto &s : sent)
        if (s.frame == frame)
            times << s.at;
    return times;
}

// Looks at the first byte alone, so sendings of different packets of one kind add up. Needs
// non-empty frames.
int countKind(const QList<ScriptedLine::Sent> &sent, std::uint8_t kind)
{
    int n = 0;
    for (const auto &s : sent)
        n += std::uint8_t(s.frame[0]) == kind;
    return n;
}

// Answers packets after `delay` seconds with the reply chosen for the packet's n-th sending.
ScriptedLine::Device packetDevice(std::uint8_t kind, std::function<QByteArray(int index, int sending)> answer,
                                  double delay = 0.001)
{
    // The counters live behind a shared_ptr because the lambda captures by value and is const:
    // copies of the handler then share one map, and it can still be modified.
    auto sendings = std::make_shared<QMap<int, int>>();
    return [=](ScriptedLine &line, const QByteArray &frame) {
        // Start and finish commands get no answer here; a test scripts the start reply itself with
        // arriveAt.
        if (std::uint8_t(frame[0]) != kind)
            return;
        // Bytes 1 to 3 hold the packet index, high byte first: 00 01 02 gives 258. The casts stop
        // bytes from 0x80 up from being sign-extended where char is signed.
        const int index = (std::uint8_t(frame[1]) << 16) | (std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]);
        // A missing key starts at 0 and the increment comes after the read, so the first sending
        // of a packet is number 0.
        const int sending = (*sendings)[index]++;
        line.arriveAt(line.elapsed() + delay, answer(index, sending));
    };
}

}  // namespace

// QtTest pairs each _data slot with the slot of the same name and calls init() again for every
// row, so no row sees frames or replies of another.
class ExchangesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void silentDevice_getsStartOfferEveryThreeSecondsThenCode1();
    void deviceReadyAtSecondTen_received4Offers();
    void wrongStartReply_keepsListening();
    void oddSizedImage_sendsPaddedTail();
    void emptyImage_endsAtOnce_data();
    void emptyImage_endsAtOnce();
    void rejectedThreeTimes_sameFrameFourTimes();
    void packetReplies_onlySyncedAcceptanceAdvances_onlyRefusalsCount_data();
    void packetReplies_onlySyncedAcceptanceAdvances_onlyRefusalsCount();
    void keepsRejecting_code2AfterLimitFromLastAcceptance_data();
    void keepsRejecting_code2AfterLimitFromLastAcceptance();
    void verifySilent_code1After2sWithoutPackets();
    void imageOf16MiB_throwsBeforeSending();
    void prepare_data();
    void prepare();
    void name_data();
    void name();

private:
    // Declared before line_, which is built from it: members are destroyed in reverse order, so
    // the line goes first.
    FakeClock clock_;
    std::unique_ptr<ScriptedLine> line_;
    Link link() { return Link{*line_, clock_}; }
};

void ExchangesTest::init()
{
    clock_ = FakeClock();
    line_ = std::make_unique<ScriptedLine>(clock_);
}

void ExchangesTest::silentDevice_getsStartOfferEveryThreeSecondsThenCode1()
{
    const TransferResult result = runTransfer(link(), kUploadRules, testImage(16), {});
    QCOMPARE(result.finishCode, 1);
    const QList<double> offers = timesOf(line_->sent, *commandFrame(0x4C, 16));
    // Offers at 0, 3, 6 ... 60 s make 21, the one at 60 s included; the exchange then ends just
    // after 60 s.
    QCOMPARE(offers.size(), 21);
    for (int i = 0; i < offers.size(); ++i)
        QVERIFY2(offers[i] >= 3 * i && offers[i] < 3 * i + 0.01, qPrintable(QString::number(offers[i])));
    // The total equals the number of offers, so giving up sends no closing command.
    QCOMPARE(line_->sent.size(), 21);
    QVERIFY(line_->elapsed() > 60.0 && line_->elapsed() < 60.1);
}

void ExchangesTest::deviceReadyAtSecondTen_received4Offers()
{
    line_->arriveAt(10.0, replyFrame("12 53"));
    line_->answerWith(packetDevice(0x29, [](int, int) { return replyFrame("12 01"); }));
    const TransferResult result = runTransfer(link(), kUploadRules, testImage(16), {});
    QCOMPARE(result.finishCode, 0);
    // With the reply at 10 s, the offers went out at 0, 3, 6 and 9 s.
    QCOMPARE(timesOf(line_->sent, *commandFrame(0x4C, 16)).size(), 4);
}

void ExchangesTest::wrongStartReply_keepsListening()
{
    // Stray bytes and a well-formed reply with the wrong code must neither end the wait nor
    // trigger an early offer: by 4.5 s only those at 0 and 3 s have gone out.
    line_->arriveAt(1.0, hexBytes("00 00") + replyFrame("12 49"));
    line_->arriveAt(4.5, replyFrame("12 53"));
    line_->answerWith(packetDevice(0x29, [](int, int) { return replyFrame("12 01"); }));
    const TransferResult result = runTransfer(link(), kUploadRules, testImage(8), {});
    QCOMPARE(result.finishCode, 0);
    QCOMPARE(timesOf(line_->sent, *commandFrame(0x4C, 8)).size(), 2);
}

void ExchangesTest::oddSizedImage_sendsPaddedTail()
{
    line_->arriveAt(0.1, replyFrame("12 53"));
    line_->answerWith(packetDevice(0x29, [](int, int) { return replyFrame("12 01"); }));
    const QByteArray image = testImage(13);
    QList<int> progress;
    const TransferResult result = runTransfer(link(), kUploadRules, image, [&](int n) { progress << n; });
    QCOMPARE(result.finishCode, 0);
    QCOMPARE(progress, (QList<int>{1, 2}));
    // 13 bytes make packet 0 with 8 and packet 1 with 5 plus three FF. The offer still announces
    // 13, not the padded 16. Comparing the complete list also fixes the order and rules out extra
    // frames.
    const QList<QByteArray> expected{*commandFrame(0x4C, 13), dataPacket(0x29, 0, image.left(8)),
                                     dataPacket(0x29, 1, image.mid(8) + QByteArray(3, char(0xFF))),
                                     *commandFrame(0xF5)};
    QList<QByteArray> sent;
    for (const auto &s : line_->sent)
        sent << s.frame;
    QCOMPARE(sent, expected);
}

void ExchangesTest::emptyImage_endsAtOnce_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("verify") << false;
}

void ExchangesTest::emptyImage_endsAtOnce()
{
    QFETCH(bool, upload);
    line_->arriveAt(0.1, replyFrame(upload ? "12 53" : "12 74"));
    const TransferResult result = runTransfer(link(), upload ? kUploadRules : kVerifyRules, {}, {});
    QCOMPARE(result.finishCode, 0);
    // With no data to send, the finishing command directly follows the start reply.
    QCOMPARE(line_->sent.size(), 2);
    QCOMPARE(line_->sent[0].frame, *commandFrame(upload ? 0x4C : 0x73, 0));
    QCOMPARE(line_->sent[1].frame, *commandFrame(upload ? 0xF5 : 0x78));
}

void ExchangesTest::rejectedThreeTimes_sameFrameFourTimes()
{
    line_->arriveAt(0.1, replyFrame("12 53"));
    line_->answerWith(packetDevice(0x29, [](int index, int sending) {
        // Sendings 0, 1 and 2 of packet 1 are refused and number 3 is accepted, hence four
        // identical frames and a refused count of 3.
        return replyFrame(index == 1 && sending < 3 ? "12 02" : "12 01");
    }));
    const QByteArray image = testImage(24);
    const TransferResult result = runTransfer(link(), kUploadRules, image, {});
    QCOMPARE(result.finishCode, 0);
    QCOMPARE(result.refused, 3);
    QCOMPARE(result.accepted, 3);
    QCOMPARE(timesOf(line_->sent, dataPacket(0x29, 1, image.mid(8, 8))).size(), 4);
}

void ExchangesTest::packetReplies_onlySyncedAcceptanceAdvances_onlyRefusalsCount_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("refused");
    // The last reply of each row is the acceptance; every earlier one must cost a resending.
    QTest::newRow("upload, accepted at once") << true << QByteArrayList{"12 01"} << 0;
    QTest::newRow("upload, acceptance without sync") << true << QByteArrayList{"00 01", "01 12", "12 01"} << 0;
    // Only the two "12 02" replies count as refusals; the other three wrong replies cost a
    // resending without raising the count.
    QTest::newRow("upload, refusals among other replies")
        << true << QByteArrayList{"12 02", "12 53", "00 02", "12 03", "12 02", "12 01"} << 2;
    QTest::newRow("verify, equal at once") << false << QByteArrayList{"12 76 00"} << 0;
    QTest::newRow("verify, equal without sync") << false << QByteArrayList{"00 76 00", "12 76 00"} << 0;
    // Here just the two "12 76 01" replies count; "12 76 02" does not, although it also forces a
    // resending.
    QTest::newRow("verify, differences among other replies")
        << false << QByteArrayList{"12 76 01", "12 76 02", "12 01", "00 76 01", "12 76 01", "12 76 00"} << 2;
}

void ExchangesTest::packetReplies_onlySyncedAcceptanceAdvances_onlyRefusalsCount()
{
    QFETCH(bool, upload);
    QFETCH(QByteArrayList, replies);
    QFETCH(int, refused);
    line_->arriveAt(0.1, replyFrame(upload ? "12 53" : "12 74"));
    const std::uint8_t kind = upload ? 0x29 : 0x2A;
    line_->answerWith(packetDevice(kind, [=](int, int sending) {
        // Sendings beyond the list repeat the final acceptance, so one resending too many shows up
        // in the packet count below instead of as an index out of range.
        return replyFrame(replies[std::min(sending, int(replies.size()) - 1)].constData());
    }));
    const TransferResult result = runTransfer(link(), upload ? kUploadRules : kVerifyRules, testImage(8), {});
    QCOMPARE(result.finishCode, 0);
    QCOMPARE(result.accepted, 1);
    QCOMPARE(result.refused, refused);
    QCOMPARE(countKind(line_->sent, kind), int(replies.size()));
}

void ExchangesTest::keepsRejecting_code2AfterLimitFromLastAcceptance_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<double>("limit");
    QTest::addColumn<FinishReason>("reason");
    QTest::newRow("upload rejects, 5 s") << true << 5.0 << FinishReason::Refused;
    QTest::newRow("verify different, 1 s") << false << 1.0 << FinishReason::Differs;
}

void ExchangesTest::keepsRejecting_code2AfterLimitFromLastAcceptance()
{
    QFETCH(bool, upload);
    QFETCH(double, limit);
    QFETCH(FinishReason, reason);
    line_->arriveAt(0.1, replyFrame(upload ? "12 53" : "12 74"));
    const std::uint8_t kind = upload ? 0x29 : 0x2A;
    // Packet 0 is accepted at once; packet 1 is refused forever, each refusal after 0.3 s.
    line_->answerWith(packetDevice(kind, [=](int index, int) {
        if (index == 0)
            return replyFrame(upload ? "12 01" : "12 76 00");
        return replyFrame(upload ? "12 02" : "12 76 01");
    }, 0.3));
    const TransferResult result = runTransfer(link(), upload ? kUploadRules : kVerifyRules, testImage(16), {});
    QCOMPARE(result.finishCode, 2);
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.accepted, 1);
    // The limit runs from the acceptance at 0.4 s and refusals do not restart it: upload ends just
    // after 5.4 s, verify just after 1.4 s. Both moments fall between two refusals, so the end
    // does not wait for a reply.
    const double acceptedAt = 0.1 + 0.3;
    QVERIFY2(line_->elapsed() > acceptedAt + limit && line_->elapsed() < acceptedAt + limit + 0.01,
             qPrintable(QString::number(line_->elapsed())));
    // More than two means packet 0 plus at least two sendings of packet 1.
    QVERIFY(countKind(line_->sent, kind) > 2);
}

void ExchangesTest::verifySilent_code1After2sWithoutPackets()
{
    const TransferResult result = runTransfer(link(), kVerifyRules, testImage(16), {});
    QCOMPARE(result.finishCode, 1);
    // Unlike upload, verify makes its offer once and does not repeat it during the 2 s wait.
    QCOMPARE(line_->sent.size(), 1);
    QVERIFY(line_->elapsed() > 2.0 && line_->elapsed() < 2.01);
}

void ExchangesTest::imageOf16MiB_throwsBeforeSending()
{
    // The limit is exclusive: an image of exactly kImageLengthLimit bytes is already refused,
    // before the start offer.
    QVERIFY_THROWS_EXCEPTION(std::length_error,
                             runTransfer(link(), kUploadRules, QByteArray(protocol::kImageLengthLimit, 'x'), {}));
    QVERIFY(line_->sent.isEmpty());
}

void ExchangesTest::prepare_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("reply");
    // Stored as int, so PrepareOutcome needs no metatype declaration.
    QTest::addColumn<int>("outcome");
    // The number of bytes decides, not their content: 15 arbitrary ones are an answer, 14 are not.
    QTest::newRow("any 15 bytes") << "ttyX" << QByteArray(15, '\x33') << int(PrepareOutcome::Answered);
    QTest::newRow("14 bytes") << "ttyX" << QByteArray(14, '\x12') << int(PrepareOutcome::NoAnswer);
    QTest::newRow("silent") << "ttyX" << QByteArray() << int(PrepareOutcome::NoAnswer);
    QTest::newRow("no port") << "" << QByteArray() << int(PrepareOutcome::Failed);
}

void ExchangesTest::prepare()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, reply);
    QFETCH(int, outcome);
    line_->arriveAt(1.5, reply);
    bool announced = false;
    QCOMPARE(int(prepareExchange(*line_, clock_, port, [&] { announced = true; })), outcome);
    // The port must be closed again whatever the outcome.
    QVERIFY(!line_->opened);
    QCOMPARE(announced, outcome != int(PrepareOutcome::Failed));
    // first() needs a non-empty list, so the frame is checked only for outcomes where the port
    // could be used.
    if (outcome != int(PrepareOutcome::Failed))
        QCOMPARE(line_->sent.first().frame, *commandFrame(0x59));
}

void ExchangesTest::name_data()
{
    QTest::addColumn<QByteArray>("lengthReply");
    QTest::addColumn<QByteArray>("textReply");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("sent");
    // The text reply is 12 64, as many characters as announced, then three more bytes: 2 + 5 + 3 =
    // 10 here.
    QTest::newRow("ABCDE") << replyFrame("12 62 05") << hexBytes("12 64 41 42 43 44 45 00 00 00") << "ABCDE" << 0 << 2;
    QTest::newRow("length 0") << replyFrame("12 62 00") << hexBytes("12 64 00 00 00") << "" << 0 << 2;
    // The leading 00 has to be skipped to find the reply, and the last three bytes may be
    // non-zero.
    QTest::newRow("bytes above 7F as Latin-1") << replyFrame("12 62 02") << hexBytes("00 12 64 E9 FF 01 02 03")
                                               << QString::fromLatin1("\xE9\xFF") << 0 << 2;
    QTest::newRow("other code in text reply") << replyFrame("12 62 01") << hexBytes("12 65 41 00 00 00") << "" << 0 << 2;
    QTest::newRow("silent") << QByteArray() << QByteArray() << "" << 1 << 1;
    QTest::newRow("wrong length reply then silence") << replyFrame("12 63 05") << QByteArray() << "" << 1 << 1;
    // Four of the ten expected bytes arrive, which gives code 2, while silence at the length query
    // gives code 1 and no second query.
    QTest::newRow("name cut short") << replyFrame("12 62 05") << hexBytes("12 64 41 42") << "" << 2 << 2;
}

void ExchangesTest::name()
{
    QFETCH(QByteArray, lengthReply);
    QFETCH(QByteArray, textReply);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(int, sent);
    line_->answerWith([&](ScriptedLine &line, const QByteArray &frame) {
        // Byte 1 tells the two queries apart: 0x61 asks for the length, anything else gets the
        // text. Capturing by reference works because the fetched replies outlive the queryName
        // call.
        line.arriveAt(line.elapsed() + 0.2, frame[1] == '\x61' ? lengthReply : textReply);
    });
    const NameResult result = queryName(link());
    QCOMPARE(result.name, name);
    QCOMPARE(result.finishCode, code);
    QCOMPARE(line_->sent.size(), sent);
    QVERIFY(line_->elapsed() < 4.3);
}

// Creates no application object, so these tests cannot rely on an event loop. The moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(ExchangesTest)
#include "exchanges_test.moc"
