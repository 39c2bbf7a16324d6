#include "engine/frame/scalar_math_operators.h"

#include <cmath>

namespace orq::qelm::frame {

bool ScalarMathOperators::magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                                    void* /*context*/) noexcept {
  if (in.size() != out.size()) return false;
  for (std::size_t j = 0; j < in.size(); ++j) out[j] = std::hypot(in[j].real(), in[j].imag());
  return true;
}

bool ScalarMathOperators::temporal_accumulate(std::span<const float> delta,
                                              std::span<const float> coefficient,
                                              std::span<float> accumulator,
                                              void* /*context*/) noexcept {
  if (delta.size() != coefficient.size() || delta.size() != accumulator.size()) return false;
  for (std::size_t j = 0; j < delta.size(); ++j) {
    accumulator[j] = std::fma(delta[j], coefficient[j], accumulator[j]);
  }
  return true;
}

Operators ScalarMathOperators::operators(void* context) noexcept {
  return Operators{&ScalarMathOperators::magnitude, &ScalarMathOperators::temporal_accumulate,
                   context};
}

}  // namespace orq::qelm::frame
