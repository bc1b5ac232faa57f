#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include <QtGlobal>

constexpr std::chrono::seconds kConnectLimit{15};
constexpr std::chrono::seconds kStallLimit{30};
// The whole of one request, connection and transfer: a server that drips a byte now and then never
// reaches the stall limit, but reaches this.
constexpr std::chrono::seconds kRequestDeadline{60};
// The whole of a command made of several requests (a catalogue, a download): a server that keeps each
// request just inside its deadline still cannot hold the command longer than this.
constexpr std::chrono::seconds kCommandDeadline{60};
// An image may take longer by its size, at this rate or above; 16 MiB then adds 256 s.
constexpr qint64 kSlowestImageBytesPerSecond = 64 * 1024;

struct RequestLimits {
    std::chrono::seconds connect = kConnectLimit;
    // Longest stretch without a single byte received.
    std::chrono::seconds stall = kStallLimit;
    // From the start of the connection to the last byte of the reply.
    std::chrono::seconds deadline = kRequestDeadline;
    // The end of the whole command this request is part of; none: only the request's own deadline.
    std::optional<std::chrono::steady_clock::time_point> commandEnd = std::nullopt;
    // Set by the owner to abort a running request at once (the window is closing); may be null.
    const std::atomic_bool *stop = nullptr;
};

// The limits for an image of up to `bytes`: the request's deadline and its command's longer by its size.
inline RequestLimits imageRequestLimits(RequestLimits limits, qint64 bytes)
{
    const std::chrono::seconds allowance(bytes / kSlowestImageBytesPerSecond);
    limits.deadline += allowance;
    if (limits.commandEnd)
        *limits.commandEnd += allowance;
    return limits;
}

// The limits of a command that starts now and may take `whole`.
inline RequestLimits commandLimits(std::chrono::milliseconds whole, RequestLimits limits = {})
{
    limits.commandEnd = std::chrono::steady_clock::now() + whole;
    return limits;
}
