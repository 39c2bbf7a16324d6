#pragma once
// The persistent state as one 240-byte little-endian blob: magic "QELM", version 1, count 57, then
// the 57 raw values as 32-bit floats in index order. Nothing else is read or written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "parameters/parameter_table.h"

namespace orq::qelm {

inline constexpr std::uint32_t kStateMagic = 0x4D4C4551;  // "QELM" in stream order
inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::size_t kStateHeaderBytes = 12;
inline constexpr std::size_t kStateBlobBytes = kStateHeaderBytes + 4 * kParameterCount;
static_assert(kStateBlobBytes == 240);

using StateBlob = std::array<std::byte, kStateBlobBytes>;

// Both return false and leave out untouched unless every value is a valid raw value (and, when
// decoding, the length and header are exactly as above).
[[nodiscard]] bool encode_state_bytes(const RawState& state, StateBlob& out) noexcept;
[[nodiscard]] bool decode_state_bytes(std::span<const std::byte> bytes, RawState& out) noexcept;

}  // namespace orq::qelm
