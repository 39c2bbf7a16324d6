// The AVX-512 kernels (sixteen floats a vector; stages too narrow for that run the AVX2 ones).
// Only this file is compiled for those instruction sets; it is called only after the CPU and the
// operating system reported them (fft_kernel_selection.cpp).
#define ORQ_FFT_AVX2 1
#define ORQ_FFT_AVX512 1
#include "spectral/transforms/fft_kernels_impl.h"

namespace orq::spectral::transforms::fft {

const Kernels& avx512_kernels() noexcept {
  static constexpr Kernels kernels{"avx512", &kernels::forward<kernels::Avx512, kernels::Avx>,
                                   &kernels::inverse<kernels::Avx512, kernels::Avx>};
  return kernels;
}

}  // namespace orq::spectral::transforms::fft
