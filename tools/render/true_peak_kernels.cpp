/*
 * Sends each peak measurement to the AVX2 or SSE2 build of the loop, asking the CPU once, on the
 * first call.
 */
#include "true_peak_kernels.h"

#include "spectral/cpu/cpu_features.h"

namespace orq::render {

float interpolatedPeak(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept
{
    static const bool avx2 = spectral::cpu::runs_avx2_fma();
    return avx2 ? true_peak_detail::interpolatedPeakAvx2(phases, input, frames)
                : true_peak_detail::interpolatedPeakSse2(phases, input, frames);
}

} // namespace orq::render
