/*
 * Asks the device for its name in two exchanges: the third byte of the first reply gives the
 * length, which decides how many bytes the second read waits for. Each exchange has its own
 * two-second limit, and the finish code tells which one ran out.
 */
#include "device/name_query.h"

#include "device/frames.h"
#include "device/protocol.h"
#include "device/transfer.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kReplyLimit = 2s;

}  // namespace

NameResult queryName(const Link &link)
{
    NameResult result;
    link.line.write(*commandFrame(protocol::command::kNameLength));
    // Taken once, before the loop, so replies with another code do not extend the limit.
    const Clock::Instant lengthAsked = link.clock.now();
    int nameLength = -1;
    // A complete reply with another code carries no length: keep listening until the limit.
    while (nameLength < 0) {
        const Reply reply = synchronisedRead(link, protocol::kFrameSize, kReplyLimit, lengthAsked);
        if (!reply.complete) {
            result.finishCode = kFinishNoAnswer;
            return result;
        }
        if (isReply(reply.bytes, protocol::reply::kNameLength))
            nameLength = std::uint8_t(reply.bytes[2]);
    }
    if (link.trace)
        link.trace(QStringLiteral("name start = 1"));

    const Clock::Instant textAsked = link.clock.now();
    link.line.write(*commandFrame(protocol::command::kNameText));
    // A 10-character name makes a 15-byte reply: two bytes ahead of the name and three after it.
    const Reply reply =
        synchronisedRead(link, nameLength + protocol::reply::kNameTextOverhead, kReplyLimit, textAsked);
    if (!reply.complete) {
        result.finishCode = kFinishStalled;
        return result;
    }
    if (isReply(reply.bytes, protocol::reply::kNameText))
        result.name = QString::fromLatin1(reply.bytes.mid(2, nameLength));
    result.finishCode = kFinishOk;
    return result;
}
