#pragma once

#include "image/image_size.h"

#include <cstdint>

// The bootloader's wire vocabulary. Every byte value of the protocol is named here once.
namespace protocol {

constexpr int kFrameSize = 15;
constexpr int kPacketDataSize = 8;
constexpr std::uint8_t kCommandMark = 0x11;
constexpr std::uint8_t kReplySync = 0x12;
constexpr std::uint8_t kPaddingByte = 0xFF;  // erased flash

using ::kImageLengthLimit;

namespace command {
constexpr std::uint8_t kPrepare = 0x59;
constexpr std::uint8_t kStartUpload = 0x4C;
constexpr std::uint8_t kEndUpload = 0xF5;
constexpr std::uint8_t kStartVerify = 0x73;
constexpr std::uint8_t kEndVerify = 0x78;
constexpr std::uint8_t kNameLength = 0x61;
constexpr std::uint8_t kNameText = 0x63;
}  // namespace command

namespace packet {
constexpr std::uint8_t kUpload = 0x29;
constexpr std::uint8_t kVerify = 0x2A;
}  // namespace packet

namespace reply {
constexpr std::uint8_t kPrepared = 0x49;
constexpr std::uint8_t kUploadReady = 0x53;
constexpr std::uint8_t kAccepted = 0x01;
constexpr std::uint8_t kRejected = 0x02;
constexpr std::uint8_t kVerifyReady = 0x74;
constexpr std::uint8_t kVerifyResult = 0x76;
constexpr std::uint8_t kEqual = 0x00;
constexpr std::uint8_t kDifferent = 0x01;
constexpr std::uint8_t kNameLength = 0x62;
constexpr std::uint8_t kNameText = 0x64;
// The name-text reply carries the name plus sync, code and three trailing bytes.
constexpr int kNameTextOverhead = 5;
}  // namespace reply

}  // namespace protocol
