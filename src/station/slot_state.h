#pragma once

#include "device/clock.h"
#include "device/finish_reason.h"
#include "ports/port_details.h"

#include <QString>

enum class SlotPhase {
    WaitingForImage,  // plugged in before the image is ready, or while the station is stopped
    WaitingForLabel,  // plugged in with --ask-serial while no scanned label is queued
    Waiting,          // the upload offers its start command until the adapter is switched on
    Writing,
    Verifying,
    Passed,
    Failed,
    Stopped,          // stopped by the operator or by closing: no verdict on the unit
    Free,             // the adapter that had a result, or was still waiting, was unplugged
};

// One adapter port of the station, as the window shows it.
struct SlotState {
    QString port;
    PortDetails details;
    // The serial number on the unit's label, when the station asked for one.
    QString label;
    // What identifies the unit across its attempts: the label, else the USB serial number, else
    // the port with its plug-in count.
    QString unitKey;
    // The unit's attempt the slot shows, counted over the shift; 0 before the first.
    int attempt = 0;
    // The firmware name the unit reported after it passed; empty when it did not answer.
    QString name;
    SlotPhase phase = SlotPhase::WaitingForImage;
    FinishReason reason = FinishReason::Ok;
    qint64 bytesDone = 0;
    qint64 totalBytes = 0;
    // When the current phase began; writing counts from its first accepted packet.
    Clock::Instant phaseSince{};
    // Plug-in (or "Повторить"), then the start of the upload: the wait lies between them.
    Clock::Instant runSince{};
    Clock::Instant transferSince{};
    // The port is listed now.
    bool plugged = true;
    // The port went away while its run was under way.
    bool leftDuringRun = false;
};

// A transfer runs on the slot's port.
bool isRunning(SlotPhase phase);
// The slot holds an adapter that waits for the image or a label before its run.
bool isPending(SlotPhase phase);
// The operator has to act: a failure, a stopped unit, or a unit waiting for its label.
bool needsOperator(SlotPhase phase);
