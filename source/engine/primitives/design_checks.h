#pragma once
// Input tests shared by the coefficient designers.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orq::qelm::primitives::detail {

inline constexpr std::size_t kMaxTableLength = 2147483647;  // 2^31 - 1

inline bool positive_finite(float value) { return std::isfinite(value) && value > 0.0f; }
inline bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

// Finite and not negative; -0 counts as 0.
inline bool non_negative_finite(float value) { return std::isfinite(value) && value >= 0.0f; }

}  // namespace orq::qelm::primitives::detail
