#pragma once

#include "station/slot_state.h"

#include <QString>

// The state line of a slot at instant `now`.
QString slotStatusText(const SlotState &slot, Clock::Instant now);

// A finish reason in the operator's words.
QString reasonText(FinishReason reason);

// The slot's background colour.
QString slotColour(SlotPhase phase);
