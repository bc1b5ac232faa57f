#pragma once

#include <cstdint>

// The host's 15-byte frames as the device reads them, from their byte layout alone: the simulator
// must not judge the host's frames with the host's own builders, or a wire-format mistake on the
// host would pass every test that runs against it.
namespace host_frame {

std::uint8_t byteAt(const char *frame, int at);
std::uint32_t bigEndian24(const char *frame, int at);

// Command frame: mark, code, a 24-bit length for the two start commands, seven zeros, the weighted
// checksum and a zero; the three zero-checksum commands are the mark and code followed by zeros.
bool isWellFormedCommand(const char *frame);

// Data packet: kind, 24-bit index, eight data bytes, the weighted checksum and a zero.
bool isWellFormedPacket(const char *frame);

}  // namespace host_frame
