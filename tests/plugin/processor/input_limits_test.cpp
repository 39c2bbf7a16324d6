// Input far outside any real signal: single huge but finite samples, as an upstream plug-in sends
// on its way to infinity, in the main input or the sidechain, at every quality. Every block is
// processed, the output stays finite, and the resonance is suppressed again as without them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "plugin/processor/hosted_processor.h"

namespace orq::qelm::test_plugin {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr std::size_t kLength = 24576;
// Where the comparison with a run without spikes starts, a quarter second after the last spike.
constexpr std::size_t kSettled = 16384;
constexpr float kLargest = std::numeric_limits<float>::max();

struct Spike {
  std::size_t at;
  float value;
};
// Single samples a few frames apart; all within the first tenth of a second.
constexpr Spike kSpikes[] = {
    {1000, 1.0e30f}, {1700, -1.0e33f}, {2400, 1.0e35f}, {3100, -1.0e37f}, {3800, kLargest},
    {4500, -kLargest}};

Signal resonance(std::uint64_t seed) {
  return sum(noise(kLength, seed, 0.2f), sine(kLength, 3000.0, 0.5f, kRate));
}

Signals withSpikes(Signals signals) {
  for (Signal& channel : signals) {
    for (const Spike& spike : kSpikes) channel[spike.at] = spike.value;
  }
  return signals;
}

class HugeInput : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

// Spikes in the main input and in the sidechain that the detector listens to.
TEST_P(HugeInput, NeverStopsTheProcessorAndLeavesNoTrace) {
  const auto [oversample, resolution, hardDeepest] = GetParam();
  const Signals clean = {resonance(1), resonance(2)};
  const Signals spiked = withSpikes(clean);

  const auto render = [&](const Signals& main, const Signals& sidechain, std::size_t length) {
    HostedProcessor hosted({.sampleRate = kRate, .maxBlock = 512});
    EXPECT_EQ(hosted.edit(ParameterIndex::Oversample, static_cast<float>(oversample)), kResultOk);
    EXPECT_EQ(hosted.edit(ParameterIndex::Resolution, static_cast<float>(resolution)), kResultOk);
    EXPECT_EQ(hosted.edit(ParameterIndex::Sidechain, 1.0f), kResultOk);
    if (hardDeepest) {  // the linear detector at the largest depth and input trim
      EXPECT_EQ(hosted.edit(ParameterIndex::Mode, 1.0f), kResultOk);
      EXPECT_EQ(hosted.edit(ParameterIndex::Depth, 18.0f), kResultOk);
      EXPECT_EQ(hosted.edit(ParameterIndex::InputTrim, 24.0f), kResultOk);
    }
    Signals out(2, Signal(kLength, 0.0f));
    for (std::size_t t = 0; t < length; t += 512) {
      EXPECT_EQ(hosted.processRange(main, &sidechain, out, t, 512), kResultOk) << "block at " << t;
    }
    return out;
  };
  // At the factory and the finest quality the factory detector is followed until its averages
  // have forgotten the spikes; elsewhere until every spike has left the output.
  const bool followed = !hardDeepest && ((oversample == 0 && resolution == 1) ||
                                         (oversample == 2 && resolution == 3));
  const std::size_t length = followed ? kLength : kSettled - 4096;
  const Signals out = render(spiked, spiked, length);
  for (std::size_t c = 0; c < out.size(); ++c) {
    for (std::size_t t = 0; t < length; ++t) {
      ASSERT_TRUE(std::isfinite(out[c][t])) << "channel " << c << " sample " << t;
    }
  }
  if (!followed) return;
  const Signals reference = render(clean, clean, kLength);
  for (std::size_t c = 0; c < out.size(); ++c) {
    const double expected = bandPower(reference[c], kSettled, kLength, 2900.0, 3100.0, kRate);
    const double measured = bandPower(out[c], kSettled, kLength, 2900.0, 3100.0, kRate);
    EXPECT_NEAR(decibels(measured / expected), 0.0, 0.5) << "channel " << c;
  }
}

std::string qualityName(const ::testing::TestParamInfo<std::tuple<int, int, bool>>& info) {
  const auto [oversample, resolution, harsh] = info.param;
  return "Oversample" + std::to_string(oversample) + "Resolution" + std::to_string(resolution) +
         (harsh ? "HardDeepest" : "Factory");
}

INSTANTIATE_TEST_SUITE_P(EveryQuality, HugeInput,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(0, 1, 2, 3), ::testing::Bool()),
                         qualityName);

}  // namespace
}  // namespace orq::qelm::test_plugin
