#pragma once

#include <chrono>

// Time source of the exchanges; tests replace it so a minute-long handshake runs without waiting.
class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

const Clock &systemClock();
