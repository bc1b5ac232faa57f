#pragma once

#include <cstdint>

// The bootloader takes an image's length in three bytes, so an image must stay below 16 MiB.
constexpr std::uint32_t kImageLengthLimit = 1u << 24;
constexpr std::int64_t kImageSizeLimit = kImageLengthLimit - 1;
