#pragma once
// Plain scalar implementations of SpectralFrame's math hooks; the reference behaviour any
// vectorised replacement must match.
#include <complex>
#include <span>

#include "engine/frame/frame_types.h"

namespace orq::qelm::frame {

struct ScalarMathOperators {
  // out[j] = |in[j]|; false when the spans differ in length.
  static bool magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                        void* context) noexcept;
  // accumulator[j] += delta[j] * coefficient[j] (fused); false when the lengths differ.
  static bool temporal_accumulate(std::span<const float> delta, std::span<const float> coefficient,
                                  std::span<float> accumulator, void* context) noexcept;
  // Both hooks with the given context.
  static Operators operators(void* context = nullptr) noexcept;
};

}  // namespace orq::qelm::frame
