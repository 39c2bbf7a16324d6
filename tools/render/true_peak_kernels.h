// The true-peak interpolator's inner loop, built for the SSE2 baseline and for AVX2 with FMA and
// chosen once from what the CPU reports: the tool runs on any x86-64, and the wider form takes
// most of the cost off the meter.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orq::render {

// The taps of one output phase: output t reads input t - delays[k], weighted by coefficients[k].
struct InterpolatorPhase {
    std::vector<std::size_t> delays;
    std::vector<float> coefficients;
};

// Outputs are computed in groups of up to this many; the input must be readable (zero-padded) up
// to the next multiple of it after its last frame.
inline constexpr std::size_t kTruePeakGroup = 32;

// The largest magnitude among every phase's outputs for input frames [0, frames) (0 when none is
// larger; a NaN never wins). input[-1] back to input[-reach] are the samples before frame 0.
float interpolatedPeak(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept;

namespace true_peak_detail {
float interpolatedPeakSse2(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept;
float interpolatedPeakAvx2(std::span<const InterpolatorPhase> phases, const float* input, std::size_t frames) noexcept;
} // namespace true_peak_detail

} // namespace orq::render
