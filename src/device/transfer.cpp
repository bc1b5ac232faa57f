/*
 * Carries an image to the adapter as a start command, numbered packets and an end command, for
 * uploads and verifications alike. What differs between the two comes from TransferRules: the
 * command bytes, the limits and the function that judges a reply. The handshake must succeed
 * before the first packet goes out, and each packet must be accepted before the next one. A
 * missing answer ends the transfer with a result, while a line failure leaves as an exception.
 */
#include "device/transfer.h"

#include "device/frames.h"
#include "device/protocol.h"

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr auto kResendEvery = 3s;
constexpr auto kPacketLimit = 5s;
constexpr auto kVerifyStartLimit = 2s;
constexpr auto kVerifyPacketLimit = 1s;

PacketVerdict judgeUploadReply(const QByteArray &reply)
{
    if (isReply(reply, protocol::reply::kAccepted))
        return PacketVerdict::Accepted;
    if (isReply(reply, protocol::reply::kRejected))
        return PacketVerdict::Refused;
    return PacketVerdict::Other;
}

PacketVerdict judgeVerifyReply(const QByteArray &reply)
{
    // The size check keeps reply[2] within the frame. A shorter reply is Other, so the packet is
    // offered again but not counted as refused.
    if (!isReply(reply, protocol::reply::kVerifyResult) || reply.size() < 3)
        return PacketVerdict::Other;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as a
    // negative number.
    switch (std::uint8_t(reply[2])) {
    case protocol::reply::kEqual:
        return PacketVerdict::Accepted;
    case protocol::reply::kDifferent:
        return PacketVerdict::Refused;
    default:
        return PacketVerdict::Other;
    }
}

// Offers the start command whenever the whole seconds left have moved on by more than two
// since the last offer: at seconds 0, 3, 6 ... 57 and once more at 60.
class StartOffer {
public:
    StartOffer(const Link &link, const QByteArray &command, Clock::Instant start)
        : link_(link), command_(command), start_(start)
    {
    }

    // Returns when the next offer falls due: an offer made with 57 seconds left gives start + 60 -
    // 57 + 3, which is start + 6 s.
    Clock::Instant operator()(Clock::Instant now)
    {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
        const auto remaining = std::chrono::duration_cast<std::chrono::seconds>(kHandshakeLimit) - whole;
        // offeredAt_ starts at 0, so a first call with 60 seconds left sees a difference of 60 and
        // offers at once. After that, 58 left differs by 2 and stays silent, while 57 differs by 3
        // and offers.
        if (std::chrono::abs(remaining - offeredAt_) >= kResendEvery) {
            link_.line.write(command_);
            offeredAt_ = remaining;
        }
        return start_ + kHandshakeLimit - offeredAt_ + kResendEvery;
    }

private:
    const Link &link_;
    const QByteArray &command_;
    const Clock::Instant start_;
    std::chrono::seconds offeredAt_{0};
};

bool handshake(const Link &link, const TransferRules &rules, const QByteArray &command)
{
    const Clock::Instant start = link.clock.now();
    StartOffer offer(link, command, start);
    IdlePoll idlePoll;
    if (rules.resendStart)
        idlePoll = [&offer](Clock::Instant now) { return offer(now); };
    for (;;) {
        // Each read is given the same start, so a stray reply does not begin a new limit.
        const Reply reply = synchronisedRead(link, protocol::kFrameSize, rules.startLimit, start, idlePoll);
        if (!reply.complete)
            return false;
        // A complete reply with another code is not the go-ahead: keep listening until the limit.
        if (isReply(reply.bytes, rules.readyReply))
            return true;
    }
}

}  // namespace

const TransferRules kUploadRules{protocol::command::kStartUpload, protocol::reply::kUploadReady,
                                 protocol::packet::kUpload,      protocol::command::kEndUpload,
                                 kHandshakeLimit,                true,
                                 kPacketLimit,                   judgeUploadReply,
                                 FinishReason::Refused};

const TransferRules kVerifyRules{protocol::command::kStartVerify, protocol::reply::kVerifyReady,
                                 protocol::packet::kVerify,       protocol::command::kEndVerify,
                                 kVerifyStartLimit,               false,
                                 kVerifyPacketLimit,              judgeVerifyReply,
                                 FinishReason::Differs};

TransferResult runTransfer(const Link &link, const TransferRules &rules, const QByteArray &image,
                           const std::function<void(int accepted)> &onAccepted,
                           const std::function<void(const TransferResult &)> &beforeEnd)
{
    // Thrown before anything is written, so the adapter gets no start command for such an image.
    if (image.size() >= qsizetype(protocol::kImageLengthLimit))
        throw std::length_error("image of 16 MiB or more cannot be announced");
    const QByteArray command = *commandFrame(rules.startCommand, std::uint32_t(image.size()));
    // With resendStart set, the first offer comes from StartOffer inside handshake(); writing here
    // as well would send it twice.
    if (!rules.resendStart)
        link.line.write(command);
    TransferResult result;
    if (!handshake(link, rules, command))
        return result;

    // Moves on only when a packet is accepted, so all offers of one packet share one limit and
    // endless refusals still come to an end.
    Clock::Instant lastAcceptance = link.clock.now();
    // A tail shorter than 8 bytes goes out padded, so the device receives every announced byte.
    for (qsizetype offset = 0; offset < image.size(); offset += protocol::kPacketDataSize) {
        // A 20-byte image gives offsets 0, 8 and 16 and packet numbers 0, 1 and 2, the last with 4
        // image bytes. The number is the count accepted so far, so a repeated offer keeps its
        // number.
        const QByteArray packet =
            dataPacket(rules.packetKind, std::uint32_t(result.accepted), image.mid(offset, protocol::kPacketDataSize));
        // A device that kept answering but only refused differs from one that fell silent.
        PacketVerdict lastVerdict = PacketVerdict::Other;
        for (;;) {
            link.line.write(packet);
            const Reply reply = rawRead(link, rules.packetLimit, lastAcceptance);
            if (!reply.complete) {
                result.finishCode = kFinishStalled;
                // Only the latest reply decides: refusals followed by an Other reply end as
                // StoppedAnswering.
                result.reason =
                    lastVerdict == PacketVerdict::Refused ? rules.refusedUntilLimit : FinishReason::StoppedAnswering;
                return result;
            }
            lastVerdict = rules.judge(reply.bytes);
            if (lastVerdict == PacketVerdict::Accepted)
                break;
            if (lastVerdict == PacketVerdict::Refused)
                ++result.refused;
        }
        lastAcceptance = link.clock.now();
        ++result.accepted;
        if (onAccepted)
            onAccepted(result.accepted);
    }
    // The counts are final here, but finishCode still holds kFinishNoAnswer.
    if (beforeEnd)
        beforeEnd(result);
    link.line.write(*commandFrame(rules.endCommand));
    result.finishCode = kFinishOk;
    result.reason = FinishReason::Ok;
    return result;
}
