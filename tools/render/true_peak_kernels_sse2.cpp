// The interpolator loop for the x86-64 baseline.
#include "true_peak_kernels_impl.h"

namespace orq::render::true_peak_detail {

float interpolatedPeakSse2(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept
{
    return interpolatedPeakOn<xsimd::sse2>(phases, input, frames);
}

} // namespace orq::render::true_peak_detail
