#pragma once

#include "device/finish_reason.h"
#include "device/link.h"

#include <QByteArray>
#include <cstdint>
#include <functional>

enum class PacketVerdict { Accepted, Refused, Other };

// What distinguishes an upload from a verification on the wire.
struct TransferRules {
    std::uint8_t startCommand;
    std::uint8_t readyReply;
    std::uint8_t packetKind;
    std::uint8_t endCommand;
    std::chrono::milliseconds startLimit;
    // The upload offers its start command again every few seconds while the user switches
    // the adapter on; the verification expects an answer to a single offer.
    bool resendStart;
    std::chrono::milliseconds packetLimit;
    PacketVerdict (*judge)(const QByteArray &reply);
    // Why the transfer ended when a packet was refused on every offer until its limit ran out.
    FinishReason refusedUntilLimit;
};

// How long an upload offers its start command while the user switches the adapter on.
constexpr std::chrono::seconds kHandshakeLimit{60};

extern const TransferRules kUploadRules;
extern const TransferRules kVerifyRules;

// Finish codes shared by every device operation.
enum FinishCode { kFinishOk = 0, kFinishNoAnswer = 1, kFinishStalled = 2 };

struct TransferResult {
    int finishCode = kFinishNoAnswer;
    FinishReason reason = FinishReason::NoAnswer;
    int accepted = 0;
    int refused = 0;
};

// Handshake, data phase and end command on an open line; `beforeEnd` runs once every packet has
// been accepted, before the end command goes out. Throws LineError when the line fails and
// std::length_error when the image cannot be announced.
TransferResult runTransfer(const Link &link, const TransferRules &rules, const QByteArray &image,
                           const std::function<void(int accepted)> &onAccepted,
                           const std::function<void(const TransferResult &)> &beforeEnd = {});
