/*
 * Translates between the host's 0 to 1 scale and raw values, one function for each direction. Host
 * Bypass is handled directly; other parameters take their curve from a captured range found
 * through their characterization id. The result parameter is written only on success, so callers
 * must test the returned bool before using it.
 */
#include "parameters/value_mapping.h"

#include <algorithm>
#include <cmath>

#include "parameters/captured_ranges.h"
#include "parameters/normalized_range.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {
namespace {

constexpr std::size_t kHostBypass = to_index(ParameterIndex::HostBypass);
// The host's bypass switch turns on from the float just below one half (0x1FFFFFF * 2^-26).
constexpr double kHostBypassThreshold = static_cast<double>(0x1FFFFFF) / static_cast<double>(1 << 26);

}  // namespace

bool normalized_to_raw(std::size_t index, double normalized, float& raw) noexcept {
  if (index >= kParameterCount || !std::isfinite(normalized) || normalized < 0.0 ||
      normalized > 1.0) {
    return false;
  }
  if (index == kHostBypass) {
    // The threshold is 33554431 / 67108864, about 0.499999985, so 0.5 turns the switch on and 0.49
    // leaves it off.
    raw = normalized >= kHostBypassThreshold ? 1.0f : 0.0f;
    return true;
  }
  NormalizedRange range;
  if (!make_bound_captured_range(characterization_id(index), range)) {
    return false;
  }
  // The mapping writes to a local variable, so raw keeps its old value if the mapping or the
  // validity test refuses.
  float mapped = 0.0f;
  if (map_normalized_to_display_raw(range, static_cast<float>(normalized), mapped) !=
      MappingStatus::Ok) {
    return false;
  }
  if (!valid_raw_value(index, mapped)) {
    return false;
  }
  raw = mapped;
  return true;
}

bool raw_to_normalized(std::size_t index, float raw, double& normalized) noexcept {
  if (!valid_raw_value(index, raw)) {
    return false;
  }
  if (index == kHostBypass) {
    // A valid raw value here is exactly 0 or 1, which is already its normalized form.
    normalized = static_cast<double>(raw);
    return true;
  }
  const std::uint32_t id = characterization_id(index);
  const CapturedParameterRange* range = find_captured_parameter_range(id);
  if (range == nullptr || range->kind != kOrdinaryRange) {
    return false;
  }
  float position = 0.0f;
  // The inverse is chosen by the kind recorded in the range. A kind other than these two is
  // refused, not approximated.
  if (range->inverse == kInversePowerMap) {
    const PowerPayload* payload = find_power_payload(id);
    if (payload == nullptr ||
        !inverse_power_callback(&payload->inverse, range->minimum, range->maximum, raw, position)) {
      return false;
    }
  } else if (range->inverse == kLinearMap) {
    const float span = range->maximum - range->minimum;
    // The straight-line formula holds only without skew or symmetry. Writing the span test as a
    // negation also refuses a NaN span, and it keeps zero out of the division.
    if (range->skew != 1.0f || range->symmetric != 0 || !(span > 0.0f)) {
      return false;
    }
    // With bounds -12 and 12, a raw 6 gives 18 / 24 = 0.75.
    position = (raw - range->minimum) / span;
  } else {
    return false;
  }
  // This must precede the clamp, which would let a NaN through and turn an infinity into a
  // plausible 0 or 1. The clamp then removes small overshoots from rounding.
  if (!std::isfinite(position)) {
    return false;
  }
  normalized = static_cast<double>(std::clamp(position, 0.0f, 1.0f));
  return true;
}

}  // namespace orq::qelm
