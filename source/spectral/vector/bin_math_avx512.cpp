// The AVX-512F per-bin kernels. Only this file is compiled for that instruction set; it runs only
// after the CPU and the operating system reported it (bin_math_selection.cpp).
#include "spectral/vector/bin_math_impl.h"

namespace orq::spectral::vector {

const BinMath& avx512_bin_math() noexcept {
  static constexpr BinMath math = kernels::Kernels<xsimd::avx512f>::table("avx512");
  return math;
}

}  // namespace orq::spectral::vector
