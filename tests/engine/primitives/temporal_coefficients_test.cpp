// Per-bin attack and release coefficients: decay times, their frequency and mode dependence, and
// the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/primitives/coefficient_design.h"

namespace orq::qelm::primitives {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 48 kHz, 2048-sample window, overlap 4: 93.75 frames per second. With 1200 bins, 2 kHz falls on
// position 100, so bin 99 is where a time is taken unstretched.
constexpr double kSampleRate = 48000.0;
constexpr std::int32_t kBins = 1200;
constexpr std::size_t kTwoKilohertzBin = 99;
constexpr double kFramesPerMs = 4.0 * kSampleRate / 2048.0 * 0.001;

TemporalDesign designOf(float attack, float release, std::uint32_t mode) {
  return {attack, release, mode, kSampleRate, 2048, 4, kBins};
}

std::vector<TemporalCoefficients> generate(const TemporalDesign& design) {
  std::vector<TemporalCoefficients> table(static_cast<std::size_t>(design.bins));
  EXPECT_TRUE(generate_temporal_coefficients(design, table));
  return table;
}

// Number of frames an envelope following `pole` needs to close 90 % of a step.
double framesToTenPercent(float pole) {
  return std::log(0.1) / std::log(static_cast<double>(pole));
}

TEST(TemporalCoefficients, AtTwoKilohertzATimeDecaysToTenPercentInItsScaledTime) {
  // At 2 kHz the given time is scaled by a quarter of the mode factor (1 soft, 4 hard) and
  // capped softly at four times the attack, or at the release.
  struct Case {
    std::uint32_t mode;
    double attackScale;
    double releaseScale;
  };
  for (const Case c :
       {Case{0, 0.25 / (1.0 + 1.0 / 16.0), 0.25 / 1.25}, Case{1, 1.0 / 1.25, 1.0 / 2.0}}) {
    // Long enough that the poles are well above float underflow.
    for (const float time : {50.0f, 300.0f, 2000.0f}) {
      const auto table = generate(designOf(time, time, c.mode));
      const TemporalCoefficients& bin = table[kTwoKilohertzBin];
      const double frames = static_cast<double>(time) * kFramesPerMs;
      EXPECT_NEAR(framesToTenPercent(bin.attack_pole), frames * c.attackScale, 1e-4 * frames)
          << "mode " << c.mode << " time " << time;
      EXPECT_NEAR(framesToTenPercent(bin.release_pole), frames * c.releaseScale, 1e-4 * frames)
          << "mode " << c.mode << " time " << time;
    }
  }
}

TEST(TemporalCoefficients, TimesGrowTowardsLowFrequenciesAndInHardMode) {
  const auto soft = generate(designOf(10.0f, 150.0f, 0));
  const auto hard = generate(designOf(10.0f, 150.0f, 1));
  for (std::size_t i = 0; i < soft.size(); ++i) {
    EXPECT_NEAR(soft[i].attack_coefficient, 1.0f - soft[i].attack_pole, 1e-7f);
    EXPECT_NEAR(soft[i].release_coefficient, 1.0f - soft[i].release_pole, 1e-7f);
    EXPECT_GT(soft[i].attack_pole, 0.0f);
    EXPECT_LT(soft[i].release_pole, 1.0f);
    EXPECT_GT(hard[i].attack_pole, soft[i].attack_pole) << "bin " << i;
    EXPECT_GT(hard[i].release_pole, soft[i].release_pole) << "bin " << i;
    if (i > 0) {
      EXPECT_LE(soft[i].attack_pole, soft[i - 1].attack_pole) << "bin " << i;
      EXPECT_LE(soft[i].release_pole, soft[i - 1].release_pole) << "bin " << i;
    }
  }
  // Unscaled, the lowest bin would take the fourth root of 100 times longer than bin 99; the cap
  // at the release time keeps its release shorter than that.
  EXPECT_LT(framesToTenPercent(hard[0].release_pole), 150.0 * kFramesPerMs);
  EXPECT_GT(framesToTenPercent(hard[0].release_pole),
            framesToTenPercent(hard[kTwoKilohertzBin].release_pole));
}

TEST(TemporalCoefficients, EmptyTableIsAccepted) {
  std::vector<TemporalCoefficients> none;
  TemporalDesign design = designOf(10.0f, 100.0f, 0);
  design.bins = 0;
  EXPECT_TRUE(generate_temporal_coefficients(design, none));
}

TEST(TemporalCoefficients, RefusesInvalidDesignsWithoutWriting) {
  std::vector<TemporalDesign> bad;
  const auto with = [&](auto change) {
    TemporalDesign design = designOf(10.0f, 100.0f, 0);
    design.bins = 8;
    change(design);
    bad.push_back(design);
  };
  for (const float value : {0.0f, -1.0f, kNaN, kInf}) {
    with([&](TemporalDesign& d) { d.attack = value; });
    with([&](TemporalDesign& d) { d.release = value; });
    with([&](TemporalDesign& d) { d.sample_rate = static_cast<double>(value); });
  }
  with([](TemporalDesign& d) { d.window_length = 0; });
  with([](TemporalDesign& d) { d.overlap = 0; });
  with([](TemporalDesign& d) { d.bins = -1; });
  with([](TemporalDesign& d) { d.bins = 7; });
  with([](TemporalDesign& d) { d.bins = 9; });
  with([](TemporalDesign& d) { d.mode = 2; });
  with([](TemporalDesign& d) { d.attack = 1e38f; });        // 4 x attack overflows
  with([](TemporalDesign& d) { d.sample_rate = 1e300; });   // the frame rate overflows
  with([](TemporalDesign& d) { d.sample_rate = 1e-300; });  // no frames per ms
  with([](TemporalDesign& d) {  // the stretched hard-mode release overflows
    d.release = 3e38f;
    d.mode = 1;
    d.sample_rate = 100.0;
  });
  for (const TemporalDesign& design : bad) {
    std::vector<TemporalCoefficients> table(8, {5.0f, 5.0f, 5.0f, 5.0f});
    EXPECT_FALSE(generate_temporal_coefficients(design, table))
        << design.attack << " " << design.release << " " << design.sample_rate << " "
        << design.bins;
    for (const TemporalCoefficients& entry : table) {
      EXPECT_EQ(entry.attack_pole, 5.0f);
      EXPECT_EQ(entry.release_coefficient, 5.0f);
    }
  }
}

}  // namespace
}  // namespace orq::qelm::primitives
