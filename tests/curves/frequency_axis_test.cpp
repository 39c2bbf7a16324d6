// The linear frequency axis and the fixed frequency correction curve.
#include "curves/frequency_axis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "curves/soft_limit.h"

namespace orq::qelm::curves {
namespace {

// Checks the frequency axis, the correction curve built on it and the soft limit behind its cap.
// Functions that fill a span are compared with their single-point counterparts, which must agree
// exactly, and with formulas worked out in double precision. The sentinel marks outputs that a
// refused call must leave alone.
constexpr float kSentinel = -7.0f;

TEST(FrequencyAxis, RunsFromZeroTowardsNyquist) {
  std::array<float, 4> axis{};
  buildFrequencyAxis(48000.0, axis);
  // The step is half the rate divided by the point count, 24000 / 4 = 6000, so the axis stops one
  // step short of 24000 Hz.
  EXPECT_EQ(axis, (std::array{0.0f, 6000.0f, 12000.0f, 18000.0f}));
}

TEST(FrequencyAxis, PointsAgreeWithTheBuiltAxis) {
  for (const double rate : {44100.0, 96000.0, 192000.0}) {
    std::vector<float> axis(1025);
    buildFrequencyAxis(rate, axis);
    for (std::size_t i = 0; i < axis.size(); ++i) {
      ASSERT_EQ(axis[i], frequencyAt(i, axis.size(), rate)) << "rate " << rate << " point " << i;
    }
    // The last of 1025 points is at 1024 / 1025 of half the rate: about 22028.5 Hz at 44.1 kHz.
    EXPECT_NEAR(axis.back(), rate * 0.5 * 1024.0 / 1025.0, 1e-2);
  }
}

// The rising weighting alone: (x * cap / (x + cap))^0.87 with x the frequency over 2 kHz.
double expectedWeighting(double frequency) {
  const double x = frequency / 2000.0;
  const double cap = std::pow(10.0, 18.0 / 20.0);
  // For large x the fraction approaches cap, about 7.943, so the weighting levels off near
  // 7.943^0.87, about 6.07. At 2 kHz x is 1 and the result is about 0.902.
  return std::pow(x * cap / (x + cap), 0.87);
}

TEST(FrequencyCorrection, RisesTowardsItsCapWithAFlatBell) {
  constexpr double kRate = 48000.0;
  // An omega of 0 at every point holds the bell at 1, leaving only the weighting.
  const std::vector<float> omegas(1025, 0.0f);
  std::vector<float> out(1025, kSentinel);
  ASSERT_TRUE(buildFrequencyCorrection(kRate, omegas, out));
  EXPECT_EQ(out[0], 0.0f);
  for (std::size_t i = 1; i < out.size(); ++i) {
    const double frequency = kRate * 0.5 * static_cast<double>(i) / 1025.0;
    ASSERT_NEAR(out[i], expectedWeighting(frequency), 2e-5 * expectedWeighting(frequency))
        << "point " << i;
    EXPECT_EQ(out[i], frequencyCorrectionAt(i, out.size(), kRate, 0.0f));
  }
  // At 2 kHz (a point of a 24-point axis at 96 kHz) the weighting is cap / (1 + cap) to the 0.87.
  const float at2k = frequencyCorrectionAt(1, 24, 96000.0, 0.0f);
  const float cap = sourceCapScale();
  EXPECT_NEAR(at2k, std::pow(cap / (1.0f + cap), 0.87f), 1e-6f);
}

TEST(FrequencyCorrection, ScalesByTheBellAtEachOmega) {
  constexpr double kRate = 48000.0;
  const auto omegaOf = [&](double frequency) {
    return static_cast<float>(2.0 * std::numbers::pi * frequency / kRate);
  };
  // The bell: +9.54 dB (a factor 3) at 8 kHz, close to 1 far below.
  const std::vector<float> omegas{0.0f, omegaOf(8000.0), omegaOf(30.0), 0.0f};
  std::vector<float> out(4);
  ASSERT_TRUE(buildFrequencyCorrection(kRate, omegas, out));
  EXPECT_NEAR(out[1], 3.0f * frequencyCorrectionAt(1, 4, kRate, 0.0f), 1e-5f);
  EXPECT_NEAR(out[2], frequencyCorrectionAt(2, 4, kRate, 0.0f), 1e-3f);
  // The first point stays zero even at the bell's peak, because its weighting is zero.
  EXPECT_EQ(frequencyCorrectionAt(0, 4, kRate, omegaOf(8000.0)), 0.0f);
}

TEST(FrequencyCorrection, OnePointWritesOnlyZero) {
  const std::array<float, 1> omegas{1.0f};
  std::array<float, 1> out{kSentinel};
  EXPECT_TRUE(buildFrequencyCorrection(48000.0, omegas, out));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(buildFrequencyCorrection(48000.0, {}, {}));
}

TEST(FrequencyCorrection, RefusesSpansOfDifferentLengths) {
  const std::vector<float> omegas(3, 0.0f);
  std::vector<float> out(4, kSentinel);
  EXPECT_FALSE(buildFrequencyCorrection(48000.0, omegas, out));
  // The lengths are checked before anything is written, so a refusal leaves the output as it was.
  EXPECT_EQ(out, std::vector<float>(4, kSentinel));
}

TEST(SoftLimit, ApproachesItsLimitSoftly) {
  EXPECT_NEAR(sourceCapScale(), 7.943283f, 1e-6f);
  EXPECT_EQ(harmonicLimit(0.0f, 4.0f), 0.0f);
  // The limit is x * limit / (x + limit): 4 * 4 / 8 = 2, and below 1 * 3 / 4 = 0.75. An input
  // equal to the limit is halved.
  EXPECT_FLOAT_EQ(harmonicLimit(4.0f, 4.0f), 2.0f);
  EXPECT_FLOAT_EQ(harmonicLimit(1.0f, 3.0f), 0.75f);
  EXPECT_NEAR(harmonicLimit(1e6f, 4.0f), 4.0f, 1e-4f);
}

}  // namespace
}  // namespace orq::qelm::curves
