// The baseline per-bin kernels: SSE2.
#include "spectral/vector/bin_math_impl.h"

namespace orq::spectral::vector {

const BinMath& baseline_bin_math() noexcept {
  static constexpr BinMath math = kernels::Kernels<xsimd::sse2>::table("sse2");
  return math;
}

}  // namespace orq::spectral::vector
