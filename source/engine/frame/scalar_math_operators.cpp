/*
 * Adapts the shared per-bin kernels to the hook signatures SpectralFrame calls, checking span
 * lengths before passing on raw pointers.
 */
#include "engine/frame/scalar_math_operators.h"

#include <cmath>

#include "spectral/vector/bin_math.h"

namespace orq::qelm::frame {

bool ScalarMathOperators::magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                                    void* /*context*/) noexcept {
  // The kernel gets a single count for both pointers, so unequal spans must stop here; measure
  // turns false into operator_failed.
  if (in.size() != out.size()) return false;
  spectral::vector::bin_math().magnitude(in.data(), out.data(), in.size());
  return true;
}

bool ScalarMathOperators::temporal_accumulate(std::span<const float> delta,
                                              std::span<const float> coefficient,
                                              std::span<float> accumulator,
                                              void* /*context*/) noexcept {
  if (delta.size() != coefficient.size() || delta.size() != accumulator.size()) return false;
  // Adds in place: envelope 1, rise 2 and attack 0.25 leave 1.5 in the accumulator.
  spectral::vector::bin_math().multiply_add(delta.data(), coefficient.data(), accumulator.data(),
                                            delta.size());
  return true;
}

Operators ScalarMathOperators::operators(void* context) noexcept {
  // Both hooks ignore the context, so null works.
  return Operators{&ScalarMathOperators::magnitude, &ScalarMathOperators::temporal_accumulate,
                   context};
}

}  // namespace orq::qelm::frame
