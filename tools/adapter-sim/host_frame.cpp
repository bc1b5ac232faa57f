/*
 * Checks that a raw host frame has the layout the device expects, reading bytes by position. A
 * command's code picks the rule: either zeros up to the frame's end, or zeros up to the checksum
 * and then a matching sum. A data packet needs only the sum. No length is checked, so callers must
 * pass a whole frame.
 */
#include "adapter-sim/host_frame.h"

#include "device/protocol.h"

namespace host_frame {

namespace {

constexpr int kCodeAt = 1;
constexpr int kLengthAt = 2;
constexpr int kLengthEnd = 5;
constexpr int kSummedFirst = 1;
constexpr int kSummedLast = 11;
constexpr int kSumHighAt = 12;
constexpr int kSumLowAt = 13;
constexpr int kTrailerAt = 14;

bool isZero(const char *frame, int first, int end)
{
    for (int at = first; at < end; ++at) {
        if (frame[at] != 0)
            return false;
    }
    return true;
}

// Each byte from position 1 to 11 times its position; position 0, the frame's kind, takes no part.
bool carriesWeightedSum(const char *frame)
{
    // With 5 at position 1, 2 at position 4 and zeros elsewhere, the sum is 5 + 8 = 13, so bytes
    // 12 and 13 must hold 0 and 13. The largest sum, 255 * 66 = 16830, still fits in two bytes.
    unsigned sum = 0;
    for (int at = kSummedFirst; at <= kSummedLast; ++at)
        sum += byteAt(frame, at) * unsigned(at);
    return byteAt(frame, kSumHighAt) == ((sum >> 8) & 0xFF) && byteAt(frame, kSumLowAt) == (sum & 0xFF)
        && frame[kTrailerAt] == 0;
}

bool carriesNoSum(std::uint8_t code)
{
    return code == protocol::command::kPrepare || code == protocol::command::kEndUpload
        || code == protocol::command::kEndVerify;
}

bool takesLength(std::uint8_t code)
{
    return code == protocol::command::kStartUpload || code == protocol::command::kStartVerify;
}

}  // namespace

std::uint8_t byteAt(const char *frame, int at)
{
    // Plain char may be signed; without the cast 0xFF would widen to a negative number and spoil
    // the sums and shifts.
    return std::uint8_t(frame[at]);
}

std::uint32_t bigEndian24(const char *frame, int at)
{
    return std::uint32_t(byteAt(frame, at)) << 16 | std::uint32_t(byteAt(frame, at + 1)) << 8 | byteAt(frame, at + 2);
}

bool isWellFormedCommand(const char *frame)
{
    const std::uint8_t code = byteAt(frame, kCodeAt);
    if (carriesNoSum(code))
        return isZero(frame, kLengthAt, protocol::kFrameSize);
    const int zerosFrom = takesLength(code) ? kLengthEnd : kLengthAt;
    return isZero(frame, zerosFrom, kSumHighAt) && carriesWeightedSum(frame);
}

bool isWellFormedPacket(const char *frame)
{
    return carriesWeightedSum(frame);
}

}  // namespace host_frame
