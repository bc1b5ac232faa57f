/*
 * Runs a single open, send, wait and close sequence, and turns a LineError from these steps into a
 * failed outcome instead of passing it on.
 */
#include "device/prepare_exchange.h"

#include "device/frames.h"
#include "device/protocol.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kReplyLimit = 2s;

}  // namespace

PrepareOutcome prepareExchange(SerialLine &line, const Clock &clock, const QString &portName,
                               const std::function<void()> &afterSending, const std::atomic_bool *stop)
{
    try {
        line.open(portName);
        line.write(*commandFrame(protocol::command::kPrepare));
        if (afterSending)
            afterSending();
        const Link link{line, clock, stop};
        const Reply reply = rawRead(link, kReplyLimit, clock.now());
        line.close();
        return reply.complete ? PrepareOutcome::Answered : PrepareOutcome::NoAnswer;
    } catch (const LineError &) {
        // A stop request arrives here too, since StopRequested is a LineError. The open itself may
        // have failed, so close must accept a line that is not open.
        line.close();
        return PrepareOutcome::Failed;
    }
}
