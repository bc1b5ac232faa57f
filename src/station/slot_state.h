#pragma once

#include "device/clock.h"
#include "device/finish_reason.h"
#include "ports/port_details.h"

#include <QString>

enum class SlotPhase {
    Waiting,    // the upload offers its start command until the adapter is switched on
    Writing,
    Verifying,
    Passed,
    Failed,
    Free,       // the adapter that had a result was unplugged
};

// One adapter port of the station, as the window shows it.
struct SlotState {
    QString port;
    PortDetails details;
    // The serial number on the unit's label, when the station asked for one.
    QString label;
    SlotPhase phase = SlotPhase::Waiting;
    FinishReason reason = FinishReason::Ok;
    qint64 bytesDone = 0;
    qint64 totalBytes = 0;
    // When the current phase began; writing counts from its first accepted packet.
    Clock::Instant phaseSince{};
    Clock::Instant runSince{};
    // The port went away while its run was under way.
    bool leftDuringRun = false;
};

bool isRunning(SlotPhase phase);
