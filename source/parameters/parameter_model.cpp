/*
 * Keeps one set of raw values and answers in raw or normalized form. Nothing normalized is stored:
 * getNormalized and setNormalized go through the value mapping on each call, while valid_raw_value
 * or valid_raw_state guards the writes. The model starts from the table's factory values, so it is
 * valid before the first change.
 */
#include "parameters/parameter_model.h"

#include <cmath>

#include "parameters/value_mapping.h"

namespace orq::qelm {

ParameterModel::ParameterModel() noexcept : values_(factory_raw_state()) {}

float ParameterModel::getRaw(std::size_t index) const noexcept {
  return index < kParameterCount ? values_[index] : 0.0f;
}

// The index test has to come first: values_[index] is read to build the call's argument, before
// raw_to_normalized could refuse the index.
double ParameterModel::getNormalized(std::size_t index) const noexcept {
  double normalized = 0.0;
  if (index >= kParameterCount || !raw_to_normalized(index, values_[index], normalized)) {
    return 0.0;
  }
  return normalized;
}

bool ParameterModel::setRaw(std::size_t index, float raw) noexcept {
  // This test also refuses an index past the table, which keeps the write below in bounds.
  if (!valid_raw_value(index, raw)) {
    return false;
  }
  values_[index] = raw;
  return true;
}

bool ParameterModel::setNormalized(std::size_t index, double normalized) noexcept {
  if (index >= kParameterCount || !std::isfinite(normalized) || normalized < 0.0 ||
      normalized > 1.0) {
    return false;
  }
  // Host values are compared at float precision, so noise below it never moves a parameter.
  const auto requested = static_cast<float>(normalized);
  // If the stored value already maps to the request, it is kept as it is and not recomputed. A raw
  // value of 6.0 reported as 0.75 thus stays exactly 6.0 when 0.75 comes back. True means
  // accepted, not changed.
  double current = 0.0;
  if (raw_to_normalized(index, values_[index], current)) {
    if (static_cast<float>(current) == requested) {
      return true;
    }
  } else if (requested == 0.0f) {
    // getNormalized reports 0 for a value that cannot be mapped, so a 0 handed back counts as
    // unchanged here.
    return true;
  }
  float raw = 0.0f;
  if (!normalized_to_raw(index, static_cast<double>(requested), raw) ||
      !valid_raw_value(index, raw)) {
    return false;
  }
  values_[index] = raw;
  return true;
}

bool ParameterModel::replaceRaw(const RawState& state) noexcept {
  // The whole state is checked before the assignment, so one bad value leaves all the old ones in
  // place.
  if (!valid_raw_state(state)) {
    return false;
  }
  values_ = state;
  return true;
}

}  // namespace orq::qelm
