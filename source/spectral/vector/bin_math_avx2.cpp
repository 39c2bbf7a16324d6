// The AVX2 + FMA per-bin kernels. Only this file is compiled for those instruction sets; it runs
// only after the CPU reported them (bin_math_selection.cpp).
#include "spectral/vector/bin_math_impl.h"

namespace orq::spectral::vector {

const BinMath& avx2_bin_math() noexcept {
  static constexpr BinMath math = kernels::Kernels<xsimd::fma3<xsimd::avx2>>::table("avx2");
  return math;
}

}  // namespace orq::spectral::vector
