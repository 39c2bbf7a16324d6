// The baseline kernels: SSE2, which every x86-64 CPU has.
#include "spectral/transforms/fft_kernels_impl.h"

namespace orq::spectral::transforms::fft {

const Kernels& baseline_kernels() noexcept {
  static constexpr Kernels kernels{"sse2", &kernels::forward<kernels::Sse, kernels::Sse>,
                                   &kernels::inverse<kernels::Sse, kernels::Sse>};
  return kernels;
}

}  // namespace orq::spectral::transforms::fft
