#pragma once

#include <atomic>
#include <chrono>

#include <QtGlobal>

constexpr std::chrono::seconds kConnectLimit{15};
constexpr std::chrono::seconds kStallLimit{30};
// The whole of one request, connection and transfer: a server that drips a byte now and then never
// reaches the stall limit, but reaches this.
constexpr std::chrono::seconds kRequestDeadline{60};
// An image may take longer by its size, at this rate or above; 16 MiB then adds 256 s.
constexpr qint64 kSlowestImageBytesPerSecond = 64 * 1024;

struct RequestLimits {
    std::chrono::seconds connect = kConnectLimit;
    // Longest stretch without a single byte received.
    std::chrono::seconds stall = kStallLimit;
    // From the start of the connection to the last byte of the reply.
    std::chrono::seconds deadline = kRequestDeadline;
    // Set by the owner to abort a running request at once (the window is closing); may be null.
    const std::atomic_bool *stop = nullptr;
};

// The limits for an image of up to `bytes`: the deadline longer by its size.
inline RequestLimits imageRequestLimits(RequestLimits limits, qint64 bytes)
{
    limits.deadline += std::chrono::seconds(bytes / kSlowestImageBytesPerSecond);
    return limits;
}
