#pragma once
// The only conversions between the host's normalized values (0...1) and raw values. Both return
// false and leave their output untouched for an unknown index, a value that is not finite or out
// of range, or a raw value that is not a valid value of its parameter.
#include <cstddef>

namespace orq::qelm {

// Values outside [0, 1] are refused, not clamped; -0 is accepted. Discrete parameters land on the
// nearest step (halves up); frequencies and Qs move on a logarithmic scale.
[[nodiscard]] bool normalized_to_raw(std::size_t index, double normalized, float& raw) noexcept;

// The normalized position of a valid raw value, clamped to [0, 1].
[[nodiscard]] bool raw_to_normalized(std::size_t index, float raw, double& normalized) noexcept;

}  // namespace orq::qelm
