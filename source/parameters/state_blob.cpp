/*
 * Converts a raw state to and from its fixed byte layout. Both directions use the same two helpers
 * for header words and float bit patterns, so the layout does not depend on the machine's byte
 * order. Both run the full validity test, encoding before the first byte is written and decoding
 * before the result is handed over.
 */
#include "parameters/state_blob.h"

#include <bit>

namespace orq::qelm {
namespace {

// Byte i receives bits 8i to 8i + 7, lowest first: the count 57 becomes 39 00 00 00 in
// hexadecimal.
void put_u32(std::span<std::byte, 4> at, std::uint32_t value) noexcept {
  for (std::size_t i = 0; i < 4; ++i) {
    at[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFFU);
  }
}

std::uint32_t get_u32(std::span<const std::byte, 4> at) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Each byte is widened to 32 unsigned bits before the shift, so the top byte can move up by 24
    // without touching a sign bit.
    value |= std::to_integer<std::uint32_t>(at[i]) << (8 * i);
  }
  return value;
}

}  // namespace

bool encode_state_bytes(const RawState& state, StateBlob& out) noexcept {
  if (!valid_raw_state(state)) {
    return false;
  }
  const std::span<std::byte, kStateBlobBytes> blob(out);
  put_u32(blob.subspan<0, 4>(), kStateMagic);
  put_u32(blob.subspan<4, 4>(), kStateVersion);
  put_u32(blob.subspan<8, 4>(), static_cast<std::uint32_t>(kParameterCount));
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    // The last value, index 56, starts at 12 + 4 * 56 = 236 and ends with byte 239, the end of the
    // blob.
    put_u32(blob.subspan(kStateHeaderBytes + 4 * index).first<4>(),
            std::bit_cast<std::uint32_t>(state[index]));
  }
  return true;
}

bool decode_state_bytes(std::span<const std::byte> bytes, RawState& out) noexcept {
  // The exact length is settled first, because the fixed offsets below are valid only for a full
  // blob.
  if (bytes.size() != kStateBlobBytes) {
    return false;
  }
  if (get_u32(bytes.first<4>()) != kStateMagic || get_u32(bytes.subspan<4, 4>()) != kStateVersion ||
      get_u32(bytes.subspan<8, 4>()) != kParameterCount) {
    return false;
  }
  // Values are collected in a local state, since any bit pattern can arrive, NaN included, and out
  // may change only after all have passed.
  RawState state{};
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    state[index] =
        std::bit_cast<float>(get_u32(bytes.subspan(kStateHeaderBytes + 4 * index).first<4>()));
  }
  if (!valid_raw_state(state)) {
    return false;
  }
  out = state;
  return true;
}

}  // namespace orq::qelm
