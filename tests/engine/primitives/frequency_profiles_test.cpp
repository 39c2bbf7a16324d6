// The base selectivity profile and the frequency exponent curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/primitives/coefficient_design.h"

namespace orq::qelm::primitives {
namespace {

// Lies outside both curves (0.5 to 0.8, and about 1.3 to 6.7), so a stray write shows.
constexpr float kSentinel = -7.0f;

TEST(BaseSelectivityProfile, RisesFromHalfToFourFifths) {
  std::vector<float> two(2);
  ASSERT_TRUE(generate_base_selectivity_profile(two));
  // Two points leave just the ends of the curve: 0.8 * 0.625 = 0.5 and 0.8 * log10(10) = 0.8.
  EXPECT_NEAR(two[0], 0.5f, 1e-6f);
  EXPECT_NEAR(two[1], 0.8f, 1e-6f);

  std::vector<float> profile(1025);
  ASSERT_TRUE(generate_base_selectivity_profile(profile));
  for (std::size_t i = 0; i < profile.size(); ++i) {
    // 0.8 * log10 of a value moving linearly from 10^0.625 to 10.
    const double position = static_cast<double>(i) / 1024.0;
    const double lo = std::pow(10.0, 0.625);
    // The midpoint, bin 512, takes the logarithm of 4.217 + 0.5 * 5.783 = 7.108, which gives about
    // 0.681 rather than the 0.65 of a straight line.
    ASSERT_NEAR(profile[i], 0.8 * std::log10(lo + position * (10.0 - lo)), 1e-6) << "bin " << i;
  }
}

TEST(BaseSelectivityProfile, RefusesFewerThanTwoPoints) {
  std::vector<float> one(1, kSentinel);
  EXPECT_FALSE(generate_base_selectivity_profile(one));
  EXPECT_EQ(one[0], kSentinel);
  EXPECT_FALSE(generate_base_selectivity_profile({}));
}

TEST(FrequencyExponents, FallFromLowToHighFrequencies) {
  // 201 points at 48 kHz are 120 Hz apart.
  std::vector<float> exponents(201);
  ASSERT_TRUE(generate_sensitivity_frequency_exponents(48000.0, exponents));
  // The three values fit a falling logistic step of height 7 below 8.3: about 6.68 at 0 Hz, half
  // way down at 120 Hz (8.3 - 3.5 = 4.8), and fully down at 24 kHz (8.3 - 7 = 1.3).
  EXPECT_NEAR(exponents[0], 8.3 - 7.0 / (1.0 + std::exp(1.2)), 1e-5);
  EXPECT_NEAR(exponents[1], 4.8f, 1e-5f);
  EXPECT_NEAR(exponents.back(), 1.3f, 1e-5f);
  for (std::size_t i = 1; i < exponents.size(); ++i) {
    // Equal neighbours are allowed because the tail flattens out at float precision.
    EXPECT_LE(exponents[i], exponents[i - 1]) << "point " << i;
  }
}

TEST(FrequencyExponents, RefusesInvalidInputWithoutWriting) {
  struct Case {
    double sampleRate;
    std::size_t length;
  };
  // The last two rates are finite and positive yet still refused, so a sign and finiteness check
  // alone is not enough.
  for (const Case c :
       {Case{48000.0, 1}, Case{48000.0, 0}, Case{0.0, 8}, Case{-48000.0, 8},
        Case{std::numeric_limits<double>::quiet_NaN(), 8},
        Case{std::numeric_limits<double>::infinity(), 8}, Case{1e300, 8}, Case{1e-300, 8}}) {
    std::vector<float> out(c.length, kSentinel);
    EXPECT_FALSE(generate_sensitivity_frequency_exponents(c.sampleRate, out)) << c.sampleRate;
    EXPECT_EQ(out, std::vector<float>(c.length, kSentinel));
  }
}

}  // namespace
}  // namespace orq::qelm::primitives
