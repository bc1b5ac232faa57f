#pragma once

#include "station/slot_state.h"

#include <QString>

// The state line of a slot at instant `now`.
QString slotStatusText(const SlotState &slot, Clock::Instant now);

// A finish reason in the operator's words.
QString reasonText(FinishReason reason);

// Amber: the operator has to act, but nothing failed (a stopped unit, a unit waiting for its label).
inline const QString kColourAttention = QStringLiteral("#9e6a12");

// The slot's background colour.
QString slotColour(SlotPhase phase);
