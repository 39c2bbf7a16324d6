// The receiver's validation of a spectrum packet.
#include "plugin/spectrum_packet.h"

#include <cmath>

namespace orq::qelm {
namespace {

// The finite test is needed for positive infinity, which would pass the comparison with zero.
bool finite_and_non_negative(float value) noexcept { return std::isfinite(value) && value >= 0.0f; }

bool valid_points(const SpectrumPacket& packet) noexcept {
  if (!std::isfinite(packet.sampleRate) || packet.sampleRate <= 0.0) return false;
  // The two count tests must precede the loops, which use the counts as bounds for the packet's
  // fixed arrays.
  if (packet.pointCount < 1 || packet.pointCount > kSpectrumPointCount) return false;
  if (packet.channelCount != 1 && packet.channelCount != 2) return false;
  const double nyquist = packet.sampleRate / 2.0;
  // Starting below zero lets a first frequency of 0 Hz pass; equal neighbours pass as well.
  float previous = -1.0f;
  for (std::size_t i = 0; i < packet.pointCount; ++i) {
    const float frequency = packet.frequency[i];
    if (!finite_and_non_negative(frequency) || frequency < previous ||
        static_cast<double>(frequency) > nyquist) {
      return false;
    }
    previous = frequency;
    for (std::size_t channel = 0; channel < packet.channelCount; ++channel) {
      if (!std::isfinite(packet.reserved1[channel][i]) ||
          !std::isfinite(packet.reserved2[channel][i]) ||
          !finite_and_non_negative(packet.reductionDb[channel][i]) ||
          !finite_and_non_negative(packet.gain[channel][i])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool valid_spectrum_packet(const SpectrumPacket& packet) noexcept {
  if (packet.version != kSpectrumPacketVersion) return false;
  // The range demands at least one of the three content flags and rejects any higher bit, such as
  // 8.
  if (packet.flags < 1 || packet.flags > 7) return false;
  if ((packet.flags & kPacketHasRawState) != 0 && !valid_raw_state(packet.rawState)) return false;
  if ((packet.flags & kPacketHasPeak) != 0 &&
      (!finite_and_non_negative(packet.peak[0]) || !finite_and_non_negative(packet.peak[1]))) {
    return false;
  }
  // Each part is examined only when its flag is set, so a packet without points passes whatever
  // its sample rate or channel count holds.
  if ((packet.flags & kPacketHasPoints) != 0 && !valid_points(packet)) return false;
  return true;
}

}  // namespace orq::qelm
