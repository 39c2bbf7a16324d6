// The true-peak meter against libebur128's true-peak mode, which it stands in for: the same
// figure for every rate class (4x, 2x and no oversampling), for mono and stereo, and however the
// stream is cut into chunks (the filter's memory crosses chunk boundaries).
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "meter_feeding.h"
#include "spectral/cpu/cpu_features.h"
#include "true_peak.h"
#include "true_peak_kernels.h"

namespace orq::render {
namespace {

using render_test::Channels;

struct PeakCase {
    const char* name;
    double rate;
    int channels;
    std::size_t chunk;
    Channels (*signal)(double rate, int channels);
};

// A sine at a quarter of the rate, sampled 45 degrees off its crests: every sample reads 0.707
// of a peak that lies between them.
Channels quarterRateSine(double rate, int channels)
{
    Channels out(static_cast<std::size_t>(channels));
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t t = 0; t < static_cast<std::size_t>(rate / 10); ++t)
            out[c].push_back(static_cast<float>(
                0.9 * std::sin(std::numbers::pi / 2.0 * static_cast<double>(t) + std::numbers::pi / 4.0 + 0.1 * static_cast<double>(c))));
    return out;
}

Channels noiseAndTone(double rate, int channels)
{
    Channels out;
    for (int c = 0; c < channels; ++c)
        out.push_back(render_test::added(render_test::noise(static_cast<std::size_t>(rate / 4), 7u + static_cast<std::uint64_t>(c), 0.3f),
                                         render_test::sine(static_cast<std::size_t>(rate / 4), 1000.0 * (c + 1), 0.5f, rate)));
    return out;
}

// Lone full-scale samples of alternating sign, a few apart: the ringing between them is all there is.
Channels clicks(double rate, int channels)
{
    Channels out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(rate / 20), 0.0f));
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t t = 100 + c; t < out[c].size(); t += 997)
            for (std::size_t k = 0; k < 4 && t + 2 * k < out[c].size(); ++k)
                out[c][t + 2 * k] = (k % 2 == 0) ? 1.0f : -1.0f;
    return out;
}

Channels silence(double rate, int channels)
{
    return Channels(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(rate / 50), 0.0f));
}

double libraryTruePeak(const Channels& signal, double rate)
{
    const std::size_t channels = signal.size();
    const std::vector<float> frames = render_test::interleaved(signal);
    ebur128_state* state =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, frames.data(), signal[0].size());
    double largest = 0.0;
    for (unsigned c = 0; c < channels; ++c) {
        double peak = 0.0;
        ebur128_true_peak(state, c, &peak);
        largest = std::max(largest, peak);
    }
    ebur128_destroy(&state);
    return largest;
}

double meteredInChunks(const Channels& signal, double rate, std::size_t chunkFrames)
{
    TruePeakMeter meter(static_cast<int>(signal.size()), rate);
    render_test::feedInChunks(meter, signal, chunkFrames);
    return meter.peak();
}

class TruePeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(TruePeak, AgreesWithLibebur128)
{
    const PeakCase& c = GetParam();
    const Channels signal = c.signal(c.rate, c.channels);
    const double expected = libraryTruePeak(signal, c.rate);
    EXPECT_NEAR(meteredInChunks(signal, c.rate, c.chunk), expected, 1e-6 * std::max(expected, 1e-3));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TruePeak,
    ::testing::Values(PeakCase{"sine_48k_stereo", 48000, 2, 32768, quarterRateSine},
                      PeakCase{"sine_44k1_mono_odd_chunks", 44100, 1, 7, quarterRateSine},
                      PeakCase{"sine_96k_stereo", 96000, 2, 1000, quarterRateSine},
                      PeakCase{"sine_192k_stereo", 192000, 2, 4096, quarterRateSine},
                      PeakCase{"noise_48k_stereo_single_frames", 48000, 2, 1, noiseAndTone},
                      PeakCase{"noise_88k2_mono", 88200, 1, 513, noiseAndTone},
                      PeakCase{"clicks_48k_stereo_small_chunks", 48000, 2, 5, clicks},
                      PeakCase{"clicks_96k_stereo", 96000, 2, 333, clicks},
                      PeakCase{"silence_48k_stereo", 48000, 2, 64, silence}),
    [](const ::testing::TestParamInfo<PeakCase>& param) { return std::string(param.param.name); });

TEST(TruePeakMeter, FindsThePeakBetweenSamples)
{
    const Channels signal = quarterRateSine(48000, 1);
    float samplePeak = 0.0f;
    for (float sample : signal[0])
        samplePeak = std::max(samplePeak, std::abs(sample));
    EXPECT_NEAR(samplePeak, 0.9 * std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(20.0 * std::log10(meteredInChunks(signal, 48000, 4096) / 0.9), 0.0, 0.2);
}

// The interpolator loop of each instruction set against a plain sum, over lengths that end on,
// before and after a whole group of outputs (the last group is measured only up to the end).
TEST(TruePeakKernels, EveryInstructionSetGivesThePlainSumsLargestMagnitude)
{
    std::vector<InterpolatorPhase> phases(3);
    for (std::size_t p = 0; p < phases.size(); ++p)
        for (std::size_t k = 0; k < 5 + 3 * p; ++k) {
            phases[p].delays.push_back(k);
            phases[p].coefficients.push_back(std::sin(static_cast<float>(k + 1) * 0.7f + static_cast<float>(p)) * 0.4f);
        }
    constexpr std::size_t kReach = 11; // the largest delay
    using Kernel = float (*)(std::span<const InterpolatorPhase>, const float*, std::size_t) noexcept;
    std::vector<std::pair<const char*, Kernel>> kernels{{"sse2", true_peak_detail::interpolatedPeakSse2}};
    if (spectral::cpu::runs_avx2_fma())
        kernels.emplace_back("avx2", true_peak_detail::interpolatedPeakAvx2);
    for (const std::size_t frames : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                     std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{1000}}) {
        const std::size_t padded = (frames + kTruePeakGroup - 1) / kTruePeakGroup * kTruePeakGroup;
        std::vector<float> held = render_test::noise(kReach + frames, 5u + frames, 0.8f);
        held.resize(kReach + padded, 50.0f); // padding that would win if it were measured
        const float* input = held.data() + kReach;
        double expected = 0.0;
        for (const InterpolatorPhase& phase : phases)
            for (std::size_t t = 0; t < frames; ++t) {
                double sum = 0.0;
                for (std::size_t k = 0; k < phase.delays.size(); ++k)
                    sum += static_cast<double>(phase.coefficients[k]) * static_cast<double>(input[t - phase.delays[k]]);
                expected = std::max(expected, std::abs(sum));
            }
        for (const auto& [name, kernel] : kernels)
            EXPECT_NEAR(kernel(phases, input, frames), expected, 1e-5 * expected) << name << ", " << frames << " frames";
    }
}

} // namespace
} // namespace orq::render
