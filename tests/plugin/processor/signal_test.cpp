// End to end through process with factory settings: a steady resonance over noise comes out
// reduced at every supported rate; the host's bypass is the input delayed by exactly F; the key
// follows the sidechain setting; mid/side processes mid and side as the two channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/processor/hosted_processor.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kResonance = 3000.0;

// Power ratio in dB of out (latency-aligned) to in within [low, high] Hz, over the last
// `seconds` of the signal.
double changeDb(const Signal& in, const Signal& out, std::size_t latency, double rate, double low,
                double high, double seconds) {
  const std::size_t length = out.size();
  const auto span = static_cast<std::size_t>(seconds * rate);
  const std::size_t begin = length - span;
  Signal aligned(in.begin(), in.end() - static_cast<std::ptrdiff_t>(latency));
  aligned.insert(aligned.begin(), latency, 0.0f);
  return decibels(bandPower(out, begin, length, low, high, rate) /
                  bandPower(aligned, begin, length, low, high, rate));
}

std::string rateName(const ::testing::TestParamInfo<double>& rate) {
  return std::to_string(static_cast<int>(rate.param)) + "Hz";
}

class Suppression : public ::testing::TestWithParam<double> {};

TEST_P(Suppression, SteadySineOverNoiseComesOutReduced) {
  const double rate = GetParam();
  const auto length = static_cast<std::size_t>(1.5 * rate);
  const Signals main = {sum(noise(length, 21, 0.1f), sine(length, kResonance, 0.5f, rate)),
                        sum(noise(length, 22, 0.1f), sine(length, kResonance, 0.5f, rate))};
  HostedProcessor hosted({.sampleRate = rate, .maxBlock = 256});
  const Signals out = hosted.run(main, nullptr, 256);
  const std::size_t f = hosted.frameSize();
  for (std::size_t c = 0; c < 2; ++c) {
    const double resonance =
        changeDb(main[c], out[c], f, rate, kResonance - 50.0, kResonance + 50.0, 0.75);
    const double broadband = changeDb(main[c], out[c], f, rate, 200.0, 1500.0, 0.75);
    std::printf("[ measured ] %.0f Hz channel %zu: 3 kHz %.1f dB, 200-1500 Hz %.1f dB\n", rate, c,
                resonance, broadband);
    EXPECT_LT(resonance, -5.0);
    EXPECT_GT(broadband, -1.0);
    EXPECT_LT(broadband, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, Suppression, ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0),
                         rateName);

class HostBypass : public ::testing::TestWithParam<double> {};

TEST_P(HostBypass, IsTheInputDelayedByExactlyTheLatency) {
  const double rate = GetParam();
  for (SpeakerArrangement arrangement : {SpeakerArr::kStereo, SpeakerArr::kMono}) {
    HostedProcessor hosted(
        {.sampleRate = rate, .maxBlock = 512, .main = arrangement, .sidechain = arrangement});
    ASSERT_EQ(hosted.edit(ParameterIndex::HostBypass, 1.0f), kResultOk);
    const std::size_t f = hosted.frameSize();
    EXPECT_EQ(hosted->getLatencySamples(), f);
    Signals main = {noise(3 * f, 23, 0.5f), noise(3 * f, 24, 0.5f)};
    main.resize(hosted.channels());
    const Signals out = hosted.run(main, nullptr, 500);
    for (std::size_t c = 0; c < main.size(); ++c) {
      for (std::size_t t = 0; t < out[c].size(); ++t) {
        ASSERT_EQ(out[c][t], t < f ? 0.0f : main[c][t - f]) << c << " " << t;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, HostBypass, ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0),
                         rateName);

TEST(SidechainRouting, TheKeyDecidesWhatIsReduced) {
  // Main: noise only. Sidechain: the same noise with a loud 3 kHz resonance. With the sidechain
  // as key the main's 3 kHz band is reduced; with the main as key it is left alone.
  constexpr double rate = 48000.0;
  const auto length = static_cast<std::size_t>(1.5 * rate);
  const Signals main = {noise(length, 25, 0.1f), noise(length, 26, 0.1f)};
  const Signals sidechain = {sum(main[0], sine(length, kResonance, 0.5f, rate)),
                             sum(main[1], sine(length, kResonance, 0.5f, rate))};
  for (bool useSidechain : {true, false}) {
    SCOPED_TRACE(useSidechain ? "sidechain key" : "main key");
    HostedProcessor hosted;
    ASSERT_EQ(hosted.edit(ParameterIndex::Sidechain, useSidechain ? 1.0f : 0.0f), kResultOk);
    const Signals out = hosted.run(main, &sidechain, 256);
    const double change =
        changeDb(main[0], out[0], 2048, rate, kResonance - 50.0, kResonance + 50.0, 0.75);
    std::printf("[ measured ] %s: main 3 kHz %.1f dB\n",
                useSidechain ? "sidechain key" : "main key", change);
    if (useSidechain) {
      EXPECT_LT(change, -5.0);
    } else {
      EXPECT_GT(change, -1.0);
    }
  }
}

TEST(MidSide, MidAndSideAreProcessedAsTheTwoChannels) {
  // A resonance in antiphase lives in the side only. Unlinked, mid/side processing reduces it in
  // the side and leaves the mid's noise at 3 kHz alone. Left/right processing finds it in both
  // channels and reduces each by its own gain; the two gains differ a little, so the mid's 3 kHz
  // band no longer stays as it was (part of the resonance no longer cancels there).
  constexpr double rate = 48000.0;
  const auto length = static_cast<std::size_t>(1.5 * rate);
  const Signal antiphase = sine(length, kResonance, -0.5f, rate);
  const Signals main = {sum(noise(length, 27, 0.1f), sine(length, kResonance, 0.5f, rate)),
                        sum(noise(length, 28, 0.1f), antiphase)};
  const auto midAndSide = [](const Signals& lr) {
    Signals ms(2, Signal(lr[0].size()));
    for (std::size_t t = 0; t < lr[0].size(); ++t) {
      ms[0][t] = (lr[0][t] + lr[1][t]) * 0.5f;
      ms[1][t] = (lr[0][t] - lr[1][t]) * 0.5f;
    }
    return ms;
  };
  const Signals inMs = midAndSide(main);
  for (bool midSide : {true, false}) {
    SCOPED_TRACE(midSide ? "mid/side" : "left/right");
    HostedProcessor hosted;
    ASSERT_EQ(hosted.edit(ParameterIndex::StereoMode, midSide ? 1.0f : 0.0f), kResultOk);
    ASSERT_EQ(hosted.edit(ParameterIndex::StereoLink, 0.0f), kResultOk);
    const Signals outMs = midAndSide(hosted.run(main, nullptr, 256));
    const double mid =
        changeDb(inMs[0], outMs[0], 2048, rate, kResonance - 50.0, kResonance + 50.0, 0.75);
    const double side =
        changeDb(inMs[1], outMs[1], 2048, rate, kResonance - 50.0, kResonance + 50.0, 0.75);
    std::printf("[ measured ] %s: mid 3 kHz %.1f dB, side 3 kHz %.1f dB\n",
                midSide ? "mid/side" : "left/right", mid, side);
    EXPECT_LT(side, -5.0);
    if (midSide) {
      EXPECT_GT(mid, -1.0);
    } else {
      EXPECT_GT(std::abs(mid), 2.0);
    }
  }
}

}  // namespace
}  // namespace orq::qelm::test_plugin
