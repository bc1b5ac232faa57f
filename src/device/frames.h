#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// Frames are plain values: building them touches no port.

std::uint16_t weightedChecksum(const QByteArray &frame);

// The 15-byte command frame; empty when the length does not fit three bytes.
std::optional<QByteArray> commandFrame(std::uint8_t code, std::uint32_t imageLength = 0);

// A data packet; `data` holds at most 8 bytes, a short tail is padded with erased-flash bytes.
QByteArray dataPacket(std::uint8_t kind, std::uint32_t index, const QByteArray &data);

bool isReply(const QByteArray &reply, std::uint8_t code);
