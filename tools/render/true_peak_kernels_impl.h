// The interpolator loop for one instruction set; included only by the files that build it.
#pragma once

#include <xsimd/xsimd.hpp>

#include "true_peak_kernels.h"

namespace orq::render::true_peak_detail {

// Runs each phase over the input as a filter, a group of outputs at a time, and keeps the largest
// magnitude. Full groups go into per-lane maxima and the partial last group into a scalar; the two
// are merged at the end.
template <class Arch>
float interpolatedPeakOn(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept
{
    using Batch = xsimd::batch<float, Arch>;
    constexpr std::size_t kLanes = Batch::size;
    constexpr std::size_t kRegisters = 4; // outputs summed side by side, to hide the adds' latency
    constexpr std::size_t kGroup = kRegisters * kLanes;
    // Groups are 16 outputs with SSE2 and 32 with AVX2; both divide the caller's padding unit, so
    // the last group's loads stay inside the padding.
    static_assert(kTruePeakGroup % kGroup == 0);
    // A NaN fails the comparison, so the previous peak stays.
    const auto larger = [](Batch peak, Batch value) {
        const Batch magnitude = xsimd::abs(value);
        return xsimd::select(peak < magnitude, magnitude, peak);
    };
    Batch lanes(0.0f);
    float peak = 0.0f;
    for (const InterpolatorPhase& phase : phases) {
        const std::size_t taps = phase.delays.size();
        for (std::size_t t = 0; t < frames; t += kGroup) {
            Batch sum[kRegisters];
            for (Batch& s : sum)
                s = Batch(0.0f);
            for (std::size_t k = 0; k < taps; ++k) {
                const Batch coefficient(phase.coefficients[k]);
                // Near frame 0 this points before input, into the earlier samples the caller keeps
                // there.
                const float* from = input + t - phase.delays[k];
                for (std::size_t r = 0; r < kRegisters; ++r)
                    sum[r] = xsimd::fma(coefficient, Batch::load_unaligned(from + r * kLanes), sum[r]);
            }
            // With 40 frames and AVX2, the group at 0 is full and the one at 32 has 8 outputs to
            // measure.
            if (t + kGroup <= frames) {
                for (const Batch& s : sum)
                    lanes = larger(lanes, s);
            } else { // the last, partial group: the padding is not measured
                alignas(Arch::alignment()) float last[kGroup];
                for (std::size_t r = 0; r < kRegisters; ++r)
                    sum[r].store_aligned(last + r * kLanes);
                for (std::size_t i = 0; i < frames - t; ++i) {
                    const float magnitude = last[i] < 0.0f ? -last[i] : last[i];
                    peak = peak < magnitude ? magnitude : peak;
                }
            }
        }
    }
    alignas(Arch::alignment()) float lane[kLanes];
    lanes.store_aligned(lane);
    for (float value : lane)
        peak = peak < value ? value : peak;
    return peak;
}

} // namespace orq::render::true_peak_detail
