/*
 * Answers lookups in the constant descriptor table and decides which raw values may be stored.
 * Table position, parameter index and id offset are the same number, so lookups need a bounds test
 * and no search. valid_raw_value combines the descriptor's bounds with the integral mask, and
 * valid_raw_state applies it to a whole state.
 */
#include "parameters/parameter_table.h"

#include <cmath>

#include "parameters/parameter_table_data.h"

namespace orq::qelm {

std::span<const ParameterDescriptor, kParameterCount> parameter_descriptors() noexcept {
  // The span stops before the table's last record, so callers that iterate do not meet the invalid
  // one.
  return std::span<const ParameterDescriptor, kParameterCount>(detail::kDescriptorTable.data(),
                                                               kParameterCount);
}

const ParameterDescriptor& parameter_descriptor(std::size_t index) noexcept {
  // Any unknown index is redirected to position 57, the invalid record, so the returned reference
  // always refers to a real object.
  return detail::kDescriptorTable[index < kParameterCount ? index : kParameterCount];
}

std::size_t parameter_index_from_id(std::uint32_t id) noexcept {
  // Unsigned subtraction: ids below the base wrap to large values and are refused with the rest.
  const std::uint32_t index = id - kParameterIdBase;
  // Id 1056 gives 56 and is accepted; 1057 gives 57 and is refused; 999 wraps to 4294967295 and is
  // refused too.
  return index < kParameterCount ? index : kNoParameter;
}

RawState factory_raw_state() noexcept {
  RawState state{};
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    state[index] = detail::kDescriptorTable[index].defaultRaw;
  }
  return state;
}

bool is_integral_parameter(std::size_t index) noexcept {
  // The bounds test must stay in front: shifting a 64-bit value by 64 or more is undefined.
  return index < kParameterCount && ((kIntegralParameterMask >> index) & 1U) != 0;
}

bool valid_raw_value(std::size_t index, float value) noexcept {
  if (index >= kParameterCount || !std::isfinite(value)) {
    return false;
  }
  const ParameterDescriptor& descriptor = detail::kDescriptorTable[index];
  if (value < descriptor.minimum || value > descriptor.maximum) {
    return false;
  }
  if (is_integral_parameter(index)) {
    // Steps are counted from the minimum, not from zero. Selected Band starts at -1, so 2 is 3
    // steps up and valid, while 2.5 gives 3.5 and is refused. Each parameter in the mask needs a
    // nonzero step in the table for this division.
    const float steps = (value - descriptor.minimum) / descriptor.step;
    return steps == std::trunc(steps);
  }
  return true;
}

bool valid_raw_state(const RawState& state) noexcept {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    if (!valid_raw_value(index, state[index])) {
      return false;
    }
  }
  return true;
}

}  // namespace orq::qelm
