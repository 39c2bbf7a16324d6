#pragma once
// The soft ceiling used by the sensitivity profile and the frequency correction.

namespace orq::qelm::curves {

// x * |1 / (x / limit + 1)|: x * limit / (x + limit) for positive values, approaching limit.
float harmonicLimit(float x, float limit) noexcept;

// 18 dB as an amplitude ratio, expf(2.0723267f) = 7.943283.
float sourceCapScale() noexcept;

}  // namespace orq::qelm::curves
