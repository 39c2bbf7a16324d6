#pragma once
// The record the processor streams to the controller through the data-exchange queue, about 60
// times a second while an editor is open: the processor's raw state, its output peaks and, once the
// engine has run a full window, the gain and gain reduction at 768 points of a logarithmic
// frequency axis. Fixed size and little-endian; the field offsets are part of the format.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "parameters/parameter_table.h"

namespace orq::qelm {

inline constexpr std::size_t kSpectrumPointCount = 768;
inline constexpr std::uint32_t kSpectrumPacketVersion = 1;

// Content flags: which parts of the packet carry data.
inline constexpr std::uint32_t kPacketHasRawState = 1;
inline constexpr std::uint32_t kPacketHasPoints = 2;
inline constexpr std::uint32_t kPacketHasPeak = 4;

// Per channel and point; channel 0's values first.
using SpectrumPointRows = std::array<std::array<float, kSpectrumPointCount>, 2>;

struct SpectrumPacket {
  std::uint32_t version = kSpectrumPacketVersion;
  std::uint32_t flags = 0;
  std::uint32_t pointCount = 0;    // 768 when kPacketHasPoints is set, else 0
  std::uint32_t channelCount = 0;  // 1 or 2
  std::uint64_t sequence = 0;      // 1 for a processor's first packet, then one more each
  double sampleRate = 0.0;
  RawState rawState{};
  std::array<float, 2> peak{};      // linear output peak per channel since the last packet
  // The serial of the controller's newest edit that rawState includes (0 before any). It sits in
  // what would be padding: the packet passes only between the two halves of one module.
  std::uint32_t editsTaken = 0;
  std::uint64_t gainFrames = 0;     // spectral frames captured since the last packet
  std::array<float, kSpectrumPointCount> frequency{};  // Hz
  SpectrumPointRows reserved1{};    // zeros
  SpectrumPointRows reserved2{};    // zeros
  SpectrumPointRows reductionDb{};  // gain reduction in dB, >= 0
  SpectrumPointRows gain{};         // linear gain, 0...1
};

inline constexpr std::size_t kSpectrumPacketBytes = 27928;

static_assert(std::endian::native == std::endian::little, "the packet is little-endian in memory");
static_assert(std::is_trivially_copyable_v<SpectrumPacket> &&
              std::is_standard_layout_v<SpectrumPacket>);
static_assert(sizeof(SpectrumPacket) == kSpectrumPacketBytes);
static_assert(offsetof(SpectrumPacket, version) == 0);
static_assert(offsetof(SpectrumPacket, flags) == 4);
static_assert(offsetof(SpectrumPacket, pointCount) == 8);
static_assert(offsetof(SpectrumPacket, channelCount) == 12);
static_assert(offsetof(SpectrumPacket, sequence) == 16);
static_assert(offsetof(SpectrumPacket, sampleRate) == 24);
static_assert(offsetof(SpectrumPacket, rawState) == 32);
static_assert(offsetof(SpectrumPacket, peak) == 260);
static_assert(offsetof(SpectrumPacket, editsTaken) == 268);
static_assert(offsetof(SpectrumPacket, gainFrames) == 272);
static_assert(offsetof(SpectrumPacket, frequency) == 280);
static_assert(offsetof(SpectrumPacket, reserved1) == 3352);
static_assert(offsetof(SpectrumPacket, reserved2) == 9496);
static_assert(offsetof(SpectrumPacket, reductionDb) == 15640);
static_assert(offsetof(SpectrumPacket, gain) == 21784);

// The data-exchange queue that carries the packets: one packet per block, four blocks, and the
// user-context code "QELM" with "Q" in the most significant byte.
inline constexpr std::uint32_t kSpectrumQueueContext = 0x51454C4D;
inline constexpr std::uint32_t kSpectrumQueueBlockCount = 4;

// The receiver's test of a packet, field by field: version 1; flags 1...7; with
// kPacketHasRawState a valid raw state; with kPacketHasPeak finite, non-negative peaks; with
// kPacketHasPoints a finite positive sample rate, 1...768 points, 1 or 2 channels, and for each
// point below pointCount a finite, non-negative, non-decreasing frequency no higher than half the
// sample rate, finite reserved values and finite, non-negative reduction and gain in each channel
// in use. Values beyond pointCount and channelCount are not examined; nor are sequence and
// gainFrames, nor editsTaken.
[[nodiscard]] bool valid_spectrum_packet(const SpectrumPacket& packet) noexcept;

}  // namespace orq::qelm
