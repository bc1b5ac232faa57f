/*
 * Reads replies from an open line under a time limit. Both public reads go through one loop that
 * either takes a waiting byte or sleeps until the deadline, the idle poll's instant or the next
 * stop check. A timeout returns an incomplete reply with the bytes gathered so far, while a stop
 * request leaves as an exception.
 */
#include "device/link.h"

#include "device/protocol.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// How long a wait may sleep before looking at the stop request again.
constexpr auto kStopCheckEvery = 100ms;
// Waking one tick past the limit makes "more than the limit" true on the first look.
constexpr auto kPastLimit = 1ms;

void throwIfStopped(const Link &link)
{
    if (link.stop && link.stop->load())
        throw StopRequested();
}

std::chrono::milliseconds sleepUntil(const Link &link, Clock::Instant now, Clock::Instant wake)
{
    // Rounded up so that a wait does not aim short of its target, and never negative: 0.4 ms left
    // becomes 1 ms, an instant already past becomes 0.
    const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(wake - now), 0ms);
    return link.stop ? std::min(left, std::chrono::milliseconds(kStopCheckEvery)) : left;
}

Reply collect(const Link &link, int wanted, std::chrono::milliseconds limit, Clock::Instant start,
              bool synchronise, const IdlePoll &idlePoll)
{
    Reply reply;
    // A raw read keeps bytes from the first one on.
    bool collecting = !synchronise;
    const auto timedOut = [&] { return link.clock.now() - start > limit; };
    for (;;) {
        throwIfStopped(link);
        if (link.line.bytesWaiting() > 0) {
            const char byte = link.line.readByte();
            bool begins = false;
            if (collecting) {
                reply.bytes.append(byte);
            } else if (std::uint8_t(byte) == protocol::kReplySync) {
                reply.bytes.append(byte);
                collecting = begins = true;
            }
            // The sync byte skips this check, so a reply that begins late gets another pass. For
            // other bytes the limit is tested before completeness: a last byte taken too late
            // still gives an incomplete reply.
            if (!begins && timedOut())
                return reply;
        } else {
            const Clock::Instant now = link.clock.now();
            Clock::Instant wake = start + limit + kPastLimit;
            if (idlePoll)
                wake = std::min(wake, idlePoll(now));
            if (timedOut())
                return reply;
            link.line.waitForBytes(sleepUntil(link, now, wake));
            continue;
        }
        if (reply.bytes.size() == wanted) {
            reply.complete = true;
            return reply;
        }
    }
}

}  // namespace

Reply synchronisedRead(const Link &link, int wanted, std::chrono::milliseconds limit, Clock::Instant start,
                       const IdlePoll &idlePoll)
{
    return collect(link, wanted, limit, start, true, idlePoll);
}

Reply rawRead(const Link &link, std::chrono::milliseconds limit, Clock::Instant start)
{
    return collect(link, protocol::kFrameSize, limit, start, false, {});
}
