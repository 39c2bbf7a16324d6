#pragma once
// Status codes shared by the real FFT plan and the minimum-phase plan. Values are fixed: tests and
// callers rely on them.

namespace orq::spectral::transforms {

enum class [[nodiscard]] Status : int {
  ok = 0,
  // The plan has no size (prepare never succeeded).
  not_prepared = 1,
  // A bad size in prepare, or a span of the wrong length or with a null pointer.
  invalid_size = 2,
  // The minimum-phase plan was asked for a cepstrum size different from its transform size.
  size_mismatch = 3,
  // The minimum-phase plan was given an empty response window.
  empty_window = 4,
  // An input value is NaN or infinite.
  non_finite_input = 5,
  // Inverse transform: the imaginary part of bin 0 or bin N/2 is not exactly 0.
  non_real_edge = 6,
  // A result value is NaN or infinite.
  non_finite_result = 7,
};

}  // namespace orq::spectral::transforms
