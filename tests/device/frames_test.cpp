/*
 * Compares the frames built for the adapter byte by byte with written-out wire examples. A frame
 * has 15 bytes, and its checksum adds up each byte times its position for positions 1 to 11,
 * stored high byte first at 12 and 13. The tables supply commands and data packets; two further
 * cases probe the largest length and the largest checksum.
 */
#include "device/frames.h"
#include "device/protocol.h"
#include "support/scripted_line.h"

#include <QTest>

class FramesTest : public QObject {
    Q_OBJECT
private slots:
    void commandFrame_matchesWire_data();
    void commandFrame_matchesWire();
    void dataPacket_matchesWire_data();
    void dataPacket_matchesWire();
    void lengthOf16MiB_refusesStartFrame();
    void largestChecksum_fitsPositionTwelve();
};

void FramesTest::commandFrame_matchesWire_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("11 61 ... 61 00 name length") << 0x61 << 0 << hexBytes("11 61 00 00 00 00 00 00 00 00 00 00 00 61 00");
    QTest::newRow("11 63 ... 63 00 name text") << 0x63 << 0 << hexBytes("11 63 00 00 00 00 00 00 00 00 00 00 00 63 00");
    // The length sits high byte first at positions 2 to 4, so 256 puts 01 at position 3. Checksum:
    // 4C * 1 + 01 * 3 = 4F.
    QTest::newRow("11 4C 00 01 00 ... 4F 00 upload 256") << 0x4C << 256 << hexBytes("11 4C 00 01 00 00 00 00 00 00 00 00 00 4F 00");
    QTest::newRow("11 73 00 01 00 ... 76 00 verify 256") << 0x73 << 256 << hexBytes("11 73 00 01 00 00 00 00 00 00 00 00 00 76 00");
    // This command and the next two go out with zeros in the checksum positions as well.
    QTest::newRow("11 F5 zeros end upload") << 0xF5 << 0 << hexBytes("11 F5 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("11 78 zeros end verify") << 0x78 << 0 << hexBytes("11 78 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("11 59 zeros prepare") << 0x59 << 0 << hexBytes("11 59 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // 76 + 255 * (2 + 3 + 4) = 2371, which is 09 43.
    QTest::newRow("11 4C FF FF FF largest length") << 0x4C << 0xFFFFFF << hexBytes("11 4C FF FF FF 00 00 00 00 00 00 00 09 43 00");
}

void FramesTest::commandFrame_matchesWire()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(QByteArray, wire);
    const auto frame = commandFrame(std::uint8_t(code), std::uint32_t(length));
    QVERIFY(frame);
    QCOMPARE(frame->toHex(' '), wire.toHex(' '));
}

void FramesTest::dataPacket_matchesWire_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    // The packet index takes positions 1 to 3 and the data 4 to 11. Here 1 * 3 from the index and
    // 312 from the data give 315, which is 01 3B. The kind byte at position 0 has weight zero.
    QTest::newRow("29 00 00 01 01..08 01 3B 00") << 0x29 << 1 << hexBytes("01 02 03 04 05 06 07 08")
                                                 << hexBytes("29 00 00 01 01 02 03 04 05 06 07 08 01 3B 00");
    QTest::newRow("2A 00 00 00 FF*8 3B C4 00") << 0x2A << 0 << hexBytes("FF FF FF FF FF FF FF FF")
                                               << hexBytes("2A 00 00 00 FF FF FF FF FF FF FF FF 3B C4 00");
    // The filling counts in the checksum: 32 from the three data bytes and 255 * 45 from the five
    // FF give 11507, which is 2C F3.
    QTest::newRow("29 short tail padded with FF") << 0x29 << 0 << hexBytes("01 02 03")
                                                  << hexBytes("29 00 00 00 01 02 03 FF FF FF FF FF 2C F3 00");
}

void FramesTest::dataPacket_matchesWire()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    QCOMPARE(dataPacket(std::uint8_t(kind), std::uint32_t(index), data).toHex(' '), wire.toHex(' '));
}

void FramesTest::lengthOf16MiB_refusesStartFrame()
{
    // The frame has three bytes for the length. At a limit of 16 MiB, a length 5 above it would be
    // announced as 5 if the top byte were simply cut off, so no frame may be returned.
    QVERIFY(!commandFrame(protocol::command::kStartUpload, protocol::kImageLengthLimit));
    QVERIFY(!commandFrame(protocol::command::kStartVerify, protocol::kImageLengthLimit + 5));
    QVERIFY(commandFrame(protocol::command::kStartUpload, protocol::kImageLengthLimit - 1));
}

void FramesTest::largestChecksum_fitsPositionTwelve()
{
    const QByteArray packet = dataPacket(0x29, 0xFFFFFF, QByteArray(8, char(0xFF)));
    // The packet already holds its checksum at positions 12 and 13, yet the sum must be 255 * (1 +
    // ... + 11), so those positions stay out of it. 16830 is 41 BE and still fits 16 bits.
    QCOMPARE(weightedChecksum(packet), std::uint16_t(255 * 66));
    QCOMPARE(std::uint8_t(packet[12]), std::uint8_t(0x41));
}

QTEST_APPLESS_MAIN(FramesTest)
#include "frames_test.moc"
