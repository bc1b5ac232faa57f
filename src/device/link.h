#pragma once

#include "device/clock.h"
#include "device/serial_line.h"
#include "device/trace.h"

#include <atomic>
#include <chrono>
#include <functional>

// Thrown out of a wait when the owner asked the exchange to stop (the window is closing).
class StopRequested : public LineError {
public:
    StopRequested() : LineError("stopped on request") {}
};

// What one exchange works with: an open line, the time source and the owner's stop request.
struct Link {
    SerialLine &line;
    const Clock &clock;
    const std::atomic_bool *stop = nullptr;
    // Empty: the exchange traces nothing.
    TraceLine trace = {};
};

struct Reply {
    bool complete = false;
    QByteArray bytes;
};

// Called on every poll that finds nothing waiting, before that poll's time check; returns the
// instant at which it wants to be called again.
using IdlePoll = std::function<Clock::Instant(Clock::Instant now)>;

// Skips bytes up to the sync byte, then collects `wanted` bytes. The limit runs from `start`
// and is strict: exactly `limit` is still in time.
Reply synchronisedRead(const Link &link, int wanted, std::chrono::milliseconds limit, Clock::Instant start,
                       const IdlePoll &idlePoll = {});

// Takes the next 15 bytes as they come.
Reply rawRead(const Link &link, std::chrono::milliseconds limit, Clock::Instant start);
