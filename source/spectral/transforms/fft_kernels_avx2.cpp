// The AVX2 + FMA kernels. Only this file is compiled for those instruction sets; it is called
// only after the CPU reported them (fft_kernel_selection.cpp).
#define ORQ_FFT_AVX2 1
#include "spectral/transforms/fft_kernels_impl.h"

namespace orq::spectral::transforms::fft {

const Kernels& avx2_kernels() noexcept {
  static constexpr Kernels kernels{"avx2", &kernels::forward<kernels::Avx, kernels::Sse>,
                                   &kernels::inverse<kernels::Avx, kernels::Sse>};
  return kernels;
}

}  // namespace orq::spectral::transforms::fft
