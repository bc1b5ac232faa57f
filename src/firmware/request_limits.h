#pragma once

#include <atomic>
#include <chrono>

constexpr std::chrono::seconds kConnectLimit{15};
constexpr std::chrono::seconds kStallLimit{30};

// A request has no overall limit: a slow one that keeps moving runs to its end.
struct RequestLimits {
    std::chrono::seconds connect = kConnectLimit;
    // Longest stretch without a single byte received.
    std::chrono::seconds stall = kStallLimit;
    // Set by the owner to abort a running request at once (the window is closing); may be null.
    const std::atomic_bool *stop = nullptr;
};
