#pragma once
// Packets of a resonance sweeping the spectrum, so the reduction area's edge moves from one
// packet to the next.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plugin/spectrum_packet.h"

namespace orq::qelm::test_editor {

inline SpectrumPacket sweepingPacket(int step) {
  SpectrumPacket packet;
  packet.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  packet.pointCount = 768;
  packet.channelCount = 2;
  packet.sampleRate = 48000.0;
  packet.sequence = static_cast<std::uint64_t>(step) + 1;
  for (std::size_t k = 0; k < 768; ++k) {
    packet.frequency[k] = 20.0f * std::pow(1000.0f, static_cast<float>(k) / 767.0f);
    const double d = (static_cast<double>(k) - 400.0 - 250.0 * std::sin(step * 0.4)) / 30.0;
    for (std::size_t c = 0; c < 2; ++c) {
      packet.reductionDb[c][k] = static_cast<float>(6.0 * std::exp(-d * d) + (c == 0 ? 0.0 : 0.5));
    }
  }
  return packet;
}

}  // namespace orq::qelm::test_editor
