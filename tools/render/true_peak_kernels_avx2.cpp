// The interpolator loop for AVX2 with FMA. Only this file is built for them; it runs only after the
// CPU reported them (true_peak_kernels.cpp).
#include "true_peak_kernels_impl.h"

namespace orq::render::true_peak_detail {

float interpolatedPeakAvx2(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept
{
    return interpolatedPeakOn<xsimd::fma3<xsimd::avx2>>(phases, input, frames);
}

} // namespace orq::render::true_peak_detail
