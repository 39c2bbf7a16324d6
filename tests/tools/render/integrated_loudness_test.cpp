// The integrated-loudness meter against libebur128's integrated mode, which it stands in for: the
// same figure for every channel layout the library weighs differently, for rates whose 100 ms is
// not a whole number of samples, through both gates, and however the stream is cut into chunks.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "integrated_loudness.h"
#include "meter_feeding.h"

namespace orq::render {
namespace {

using render_test::Channels;

struct LoudnessCase {
    const char* name;
    double rate;
    int channels;
    std::size_t chunk;
    Channels (*signal)(double rate, int channels);
};

std::size_t framesOf(double rate, double seconds) { return static_cast<std::size_t>(rate * seconds); }

// Each channel its own level and tone, so a wrong weight or a channel left out shows.
Channels toneAndNoise(double rate, int channels)
{
    Channels out;
    for (int c = 0; c < channels; ++c) {
        const std::size_t frames = framesOf(rate, 2.3);
        const auto level = static_cast<float>(0.05 * (c + 1));
        out.push_back(render_test::added(render_test::noise(frames, 11u + static_cast<std::uint64_t>(c), level),
                                         render_test::sine(frames, 60.0 * std::pow(3.0, c), 2.0f * level, rate)));
    }
    return out;
}

// Three loud seconds and three 30 dB quieter: the relative gate leaves the quiet part out.
Channels loudThenQuiet(double rate, int channels)
{
    Channels out = toneAndNoise(rate, channels);
    for (std::vector<float>& channel : out) {
        const std::vector<float> quiet = channel;
        for (float sample : quiet)
            channel.push_back(sample * 0.0316f);
    }
    return out;
}

// A burst, then seconds of digital silence in which the filters' memory decays away.
Channels burstThenSilence(double rate, int channels)
{
    Channels out = toneAndNoise(rate, channels);
    for (std::vector<float>& channel : out) {
        channel.resize(framesOf(rate, 0.7));
        channel.resize(framesOf(rate, 6.0), 0.0f);
    }
    return out;
}

// Noise at -80 dBFS: under the absolute gate everywhere.
Channels belowTheGate(double rate, int channels)
{
    Channels out;
    for (int c = 0; c < channels; ++c)
        out.push_back(render_test::noise(framesOf(rate, 1.0), 3u + static_cast<std::uint64_t>(c), 1e-4f));
    return out;
}

// 350 ms: not one whole block.
Channels shorterThanABlock(double rate, int channels)
{
    Channels out = toneAndNoise(rate, channels);
    for (std::vector<float>& channel : out)
        channel.resize(framesOf(rate, 0.35));
    return out;
}

double libraryLoudness(const Channels& signal, double rate)
{
    const std::vector<float> frames = render_test::interleaved(signal);
    ebur128_state* state = ebur128_init(static_cast<unsigned>(signal.size()), static_cast<unsigned long>(rate), EBUR128_MODE_I);
    ebur128_add_frames_float(state, frames.data(), signal[0].size());
    double loudness = 0.0;
    EXPECT_EQ(ebur128_loudness_global(state, &loudness), EBUR128_SUCCESS);
    ebur128_destroy(&state);
    return loudness;
}

double meteredInChunks(const Channels& signal, double rate, std::size_t chunkFrames)
{
    IntegratedLoudness meter(static_cast<int>(signal.size()), rate);
    render_test::feedInChunks(meter, signal, chunkFrames);
    return meter.lufs();
}

class Loudness : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P(Loudness, AgreesWithLibebur128)
{
    const LoudnessCase& c = GetParam();
    const Channels signal = c.signal(c.rate, c.channels);
    const double expected = libraryLoudness(signal, c.rate);
    const double measured = meteredInChunks(signal, c.rate, c.chunk);
    if (std::isinf(expected))
        EXPECT_EQ(measured, expected);
    else
        EXPECT_NEAR(measured, expected, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Loudness,
    ::testing::Values(LoudnessCase{"stereo_48k", 48000, 2, 32768, toneAndNoise},
                      LoudnessCase{"mono_44k1_odd_chunks", 44100, 1, 7, toneAndNoise},
                      LoudnessCase{"stereo_11025_uneven_100ms", 11025, 2, 4096, toneAndNoise},
                      LoudnessCase{"stereo_96k_single_frames", 96000, 2, 1, toneAndNoise},
                      LoudnessCase{"mono_192k", 192000, 1, 1000, toneAndNoise},
                      LoudnessCase{"four_channels_surrounds_weighted", 48000, 4, 513, toneAndNoise},
                      LoudnessCase{"five_channels_with_centre", 48000, 5, 4800, toneAndNoise},
                      LoudnessCase{"six_channels_lfe_left_out", 48000, 6, 2048, toneAndNoise},
                      LoudnessCase{"eight_channels_last_two_left_out", 44100, 8, 10000, toneAndNoise},
                      LoudnessCase{"relative_gate", 48000, 2, 32768, loudThenQuiet},
                      LoudnessCase{"burst_then_silence", 44100, 2, 32768, burstThenSilence},
                      LoudnessCase{"below_the_absolute_gate", 48000, 2, 4096, belowTheGate},
                      LoudnessCase{"shorter_than_a_block", 48000, 2, 4096, shorterThanABlock}),
    [](const ::testing::TestParamInfo<LoudnessCase>& param) { return std::string(param.param.name); });

TEST(IntegratedLoudness, AFullScaleSineAtOneKilohertzReadsMinusThreeLufs)
{
    // The standard's calibration: a 0 dBFS 1 kHz sine in one channel of a stereo pair reads -3.01 LUFS.
    const std::size_t frames = framesOf(48000, 2.0);
    const Channels signal{render_test::sine(frames, 1000.0, 1.0f, 48000), std::vector<float>(frames, 0.0f)};
    EXPECT_NEAR(meteredInChunks(signal, 48000, 4096), -3.01, 0.01);
}

} // namespace
} // namespace orq::render
