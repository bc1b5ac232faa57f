/*
 * Builds the 15-byte frames sent to the bootloader and recognises its replies. Commands and data
 * packets both start from a zeroed frame and fill in their fields first; the checksum goes in last
 * because it covers those fields.
 */
#include "device/frames.h"

#include "device/protocol.h"

namespace {

constexpr int kChecksumFirst = 1;
constexpr int kChecksumLast = 11;
constexpr int kChecksumHigh = 12;
constexpr int kChecksumLow = 13;

bool carriesNoChecksum(std::uint8_t code)
{
    // These three commands go out with zero checksum bytes even though their weighted sum is not zero.
    return code == protocol::command::kPrepare || code == protocol::command::kEndUpload
        || code == protocol::command::kEndVerify;
}

void putChecksum(QByteArray &frame)
{
    const std::uint16_t sum = weightedChecksum(frame);
    frame[kChecksumHigh] = char(sum >> 8);
    frame[kChecksumLow] = char(sum & 0xFF);
}

// Most significant byte first: 0x012345 is stored as 01 23 45, and bits above the lowest 24 are
// dropped.
void putBigEndian24(QByteArray &frame, int at, std::uint32_t value)
{
    frame[at] = char((value >> 16) & 0xFF);
    frame[at + 1] = char((value >> 8) & 0xFF);
    frame[at + 2] = char(value & 0xFF);
}

}  // namespace

// Each byte from 1 to 11 counts times its position, so swapping two unequal bytes changes the sum;
// byte 0 is left out. The largest sum is 255 * 66 = 16830, which fits 16 bits. A frame with only
// 0x61 at position 1 sums to 97.
std::uint16_t weightedChecksum(const QByteArray &frame)
{
    std::uint32_t sum = 0;
    for (int i = kChecksumFirst; i <= kChecksumLast && i < frame.size(); ++i)
        sum += std::uint8_t(frame[i]) * std::uint32_t(i);
    return std::uint16_t(sum);
}

std::optional<QByteArray> commandFrame(std::uint8_t code, std::uint32_t imageLength)
{
    if (imageLength >= protocol::kImageLengthLimit)
        return std::nullopt;
    QByteArray frame(protocol::kFrameSize, '\0');
    frame[0] = char(protocol::kCommandMark);
    frame[1] = char(code);
    if (code == protocol::command::kStartUpload || code == protocol::command::kStartVerify)
        putBigEndian24(frame, 2, imageLength);
    if (!carriesNoChecksum(code))
        putChecksum(frame);
    return frame;
}

QByteArray dataPacket(std::uint8_t kind, std::uint32_t index, const QByteArray &data)
{
    QByteArray frame(protocol::kFrameSize, '\0');
    frame[0] = char(kind);
    putBigEndian24(frame, 1, index);
    // Five data bytes leave frame[9] to frame[11] as padding; data past the eighth byte is
    // ignored.
    for (int i = 0; i < protocol::kPacketDataSize; ++i)
        frame[4 + i] = i < data.size() ? data[i] : char(protocol::kPaddingByte);
    putChecksum(frame);
    return frame;
}

bool isReply(const QByteArray &reply, std::uint8_t code)
{
    // The size test comes first so that a shorter reply is not indexed.
    return reply.size() >= 2 && std::uint8_t(reply[0]) == protocol::kReplySync
        && std::uint8_t(reply[1]) == code;
}
