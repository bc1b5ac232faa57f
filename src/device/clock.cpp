/*
 * Supplies one steady clock for the whole process, built on first use.
 */
#include "device/clock.h"

namespace {

class SteadyClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock &systemClock()
{
    static const SteadyClock clock;
    return clock;
}
