/*
 * Binds captured ranges by id and maps normalized values through them. A bound range goes either
 * through its callback or through skewed linear interpolation, which gives a continuous value; the
 * display path then steps it, bounds it and applies an optional display callback. Failures come
 * back as a status, and the output is written only at the end of a successful call.
 */
#include "parameters/normalized_range.h"

#include <algorithm>
#include <cmath>

#include "parameters/captured_ranges.h"

namespace orq::qelm {
namespace {

// The skew must be positive because unskewed divides by it. The order of the bounds is not tested,
// and a negative step passes but causes no stepping.
bool valid_range(const NormalizedRange& range) noexcept {
  return std::isfinite(range.minimum) && std::isfinite(range.maximum) &&
         std::isfinite(range.step) && std::isfinite(range.skew) && range.skew > 0.0f;
}

// x ^ (1 / skew), computed through the logarithm.
float unskewed(float x, float skew) noexcept { return std::exp(std::log(x) / skew); }

float interpolate(const NormalizedRange& range, float position) noexcept {
  const float skew = range.skew;
  const float span = range.maximum - range.minimum;
  if (range.symmetric) {
    // Skews the distance from the centre and restores its sign: on 0 to 10 with skew 0.5, position
    // 0.25 gives -0.5, then -0.25, then 0.75 * 10 * 0.5 = 3.75.
    float centred = 2.0f * position - 1.0f;
    if (centred != 0.0f && skew != 1.0f) {
      centred = std::copysign(unskewed(std::fabs(centred), skew), centred);
    }
    return (centred + 1.0f) * span * 0.5f + range.minimum;
  }
  // Zero is left out because its logarithm is infinite. With skew 0.5, position 0.25 becomes
  // 0.25^2 = 0.0625.
  if (position > 0.0f && skew != 1.0f) {
    position = unskewed(position, skew);
  }
  return span * position + range.minimum;
}

}  // namespace

bool make_bound_captured_range(std::uint32_t id, NormalizedRange& out) noexcept {
  const CapturedParameterRange* captured = find_captured_parameter_range(id);
  if (captured == nullptr || captured->kind != kOrdinaryRange || captured->display != 0) {
    return false;
  }
  // Filled locally and copied out at the end, so a missing payload cannot leave out half written.
  NormalizedRange range;
  range.minimum = captured->minimum;
  range.maximum = captured->maximum;
  range.step = captured->step;
  range.skew = captured->skew;
  range.symmetric = captured->symmetric != 0;
  if (captured->forward == kForwardPowerMap) {
    const PowerPayload* payload = find_power_payload(id);
    if (payload == nullptr) {
      return false;
    }
    range.uses_callback = true;
    range.callback = &forward_power_callback;
    // Points into the static payload table, so copies of the range may be kept for the whole run.
    range.context = &payload->forward;
  } else if (captured->forward != kLinearMap) {
    return false;
  }
  out = range;
  return true;
}

MappingStatus convert_from_normalized(const NormalizedRange& range, float normalized,
                                      float& out) noexcept {
  if (!std::isfinite(normalized)) {
    return MappingStatus::InputNotFinite;
  }
  if (!valid_range(range)) {
    return MappingStatus::RangeInvalid;
  }
  // The power callback does not clamp, so this keeps its input inside the range.
  const float position = std::clamp(normalized, 0.0f, 1.0f);
  float result = 0.0f;
  if (range.uses_callback) {
    if (range.callback == nullptr) {
      return MappingStatus::CallbackMissing;
    }
    if (!range.callback(range.context, range.minimum, range.maximum, position, result)) {
      return MappingStatus::CallbackFailed;
    }
  } else {
    result = interpolate(range, position);
  }
  if (!std::isfinite(result)) {
    return MappingStatus::ResultNotFinite;
  }
  out = result;
  return MappingStatus::Ok;
}

MappingStatus map_normalized_to_display_raw(const NormalizedRange& range, float normalized,
                                            float& out) noexcept {
  float value = 0.0f;
  if (const MappingStatus status = convert_from_normalized(range, normalized, value);
      status != MappingStatus::Ok) {
    return status;
  }
  // Reported before any stepping, but after a conversion failure, which takes precedence.
  if (range.uses_display_callback && range.display_callback == nullptr) {
    return MappingStatus::DisplayCallbackMissing;
  }
  if (range.step > 0.0f) {
    // Steps count from the minimum, not from 0: with minimum -12 and step 0.5, -3.3 is 17.4 steps
    // up, rounds to 17 and becomes -3.5.
    value = std::floor((value - range.minimum) / range.step + 0.5f) * range.step + range.minimum;
  }
  // Bounds follow stepping because rounding can overshoot: on 0 to 1 with step 0.35, the value 1
  // rounds to 3 steps, 1.05, and is brought back to 1.
  if (value <= range.minimum) {
    value = range.minimum;
  } else if (range.minimum < range.maximum) {
    value = std::min(value, range.maximum);
  }
  if (range.uses_display_callback) {
    float displayed = 0.0f;
    // The callback gets the stepped and bounded raw value, not the normalized one.
    if (!range.display_callback(range.display_context, range.minimum, range.maximum, value,
                                displayed)) {
      return MappingStatus::CallbackFailed;
    }
    value = displayed;
  }
  // A display callback may report success and still yield a non-finite value.
  if (!std::isfinite(value)) {
    return MappingStatus::ResultNotFinite;
  }
  out = value;
  return MappingStatus::Ok;
}

}  // namespace orq::qelm
