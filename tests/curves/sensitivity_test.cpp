// Composition of the node curves into the sensitivity profile: weighting per side, the soft
// ceiling, the exponents and the refusals.
#include "curves/sensitivity.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "curves/soft_limit.h"

namespace orq::qelm::curves {
namespace {

// Checks how seven node curves combine into one sensitivity value per point. Each curve is blended
// towards 1 according to its weight and the chosen side, the results are multiplied, the product
// goes through the soft ceiling and is then raised to that point's exponent. The fixture supplies
// neutral inputs, so a test changes only what it examines and computes the expected value through
// the same limiter. Refused calls must return a status and leave the output untouched.
constexpr float kSentinel = -7.0f;
constexpr std::size_t kPoints = 5;

// Seven curves of five points, all ones unless a test changes them, with unit exponents.
class SensitivityFixture : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so changes to the arrays never leak
  // into the next one.
  SensitivityFixture() {
    for (auto& curve : curves) {
      curve.fill(1.0f);
    }
    exponents.fill(1.0f);
    out.fill(kSentinel);
  }

  // The magnitudes are views onto the fixture's arrays, so the result must not outlive the
  // fixture. Weights are read at the time of the call, so they have to be set beforehand.
  SensitivityInputs inputs(std::uint32_t side, bool plainProduct = false) const {
    SensitivityInputs in{};
    for (std::size_t k = 0; k < kSensitivityCurves; ++k) {
      in.magnitudes[k] = curves[k];
      in.weights[k] = weights[k];
    }
    in.exponents = exponents;
    in.plainProduct = plainProduct;
    in.side = side;
    return in;
  }

  // The composed value of a product v through the soft ceiling.
  static float limited(float v) { return harmonicLimit(v, sourceCapScale()); }

  std::array<std::array<float, kPoints>, kSensitivityCurves> curves{};
  // 0.5 is the neutral balance: both sides receive the curve in full.
  std::array<float, kSensitivityCurves> weights{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::array<float, kPoints> exponents{};
  std::array<float, kPoints> out{};
};

TEST_F(SensitivityFixture, NeutralCurvesGiveTheCeilingOfOne) {
  for (const auto& [side, plain] :
       {std::pair{0u, false}, std::pair{1u, false}, std::pair{0u, true}}) {
    ASSERT_EQ(composeSensitivity(inputs(side, plain), out), 0);
    for (const float value : out) {
      // The ceiling also lowers a product of 1: 7.943283 / 8.943283 = 0.888184.
      EXPECT_NEAR(value, 0.888184f, 1e-6f);
    }
  }
}

TEST_F(SensitivityFixture, PlainProductIgnoresSideAndWeights) {
  curves[0] = {0.5f, 1.0f, 2.0f, 4.0f, 0.0f};
  curves[3] = {3.0f, 0.5f, 0.5f, 2.0f, 9.0f};
  weights = {0.0f, 1.0f, 0.2f, 0.9f, 0.0f, 1.0f, 0.3f};
  exponents = {1.0f, 0.5f, 2.0f, 1.3f, 0.8f};
  // Side 7 would be refused in the weighted mode; the plain product does not look at it.
  ASSERT_EQ(composeSensitivity(inputs(7, true), out), 0);
  for (std::size_t i = 0; i < kPoints; ++i) {
    // The other five curves are 1, so only these two count. At point 0, 0.5 * 3 = 1.5 becomes
    // about 1.262 after the ceiling.
    EXPECT_FLOAT_EQ(out[i], std::pow(limited(curves[0][i] * curves[3][i]), exponents[i]));
  }
}

TEST_F(SensitivityFixture, BalanceSendsACurveToOneSide) {
  curves[2] = {0.25f, 0.5f, 2.0f, 4.0f, 8.0f};
  struct Case {
    float weight;
    float side0Share;  // how much of the curve side 0 receives
    float side1Share;
  };
  // Side 0 receives min(1, 2 - 2w) of the curve and side 1 min(1, 2w), so moving off centre
  // weakens one side and leaves the other whole.
  for (const Case c : {Case{1.0f, 0.0f, 1.0f}, Case{0.0f, 1.0f, 0.0f}, Case{0.5f, 1.0f, 1.0f},
                       Case{0.25f, 1.0f, 0.5f}, Case{0.75f, 0.5f, 1.0f}}) {
    weights[2] = c.weight;
    for (const auto& [side, share] : {std::pair{0u, c.side0Share}, std::pair{1u, c.side1Share}}) {
      ASSERT_EQ(composeSensitivity(inputs(side), out), 0);
      for (std::size_t i = 0; i < kPoints; ++i) {
        // The missing share is filled with 1, not 0. At weight 0.25 side 1 turns a magnitude of 4
        // into 4 * 0.5 + 0.5 = 2.5.
        EXPECT_FLOAT_EQ(out[i], limited(curves[2][i] * share + (1.0f - share)))
            << "weight " << c.weight << " side " << side << " point " << i;
      }
    }
  }
}

TEST_F(SensitivityFixture, FullyBalancedAwayCurveLeavesTheSideExactlyAlone) {
  // Full weight leaves side 0 a share of zero, so even magnitudes of 123 or 0 must become a factor
  // of exactly 1.
  weights[4] = 1.0f;
  curves[4] = {1e-3f, 0.3f, 7.0f, 123.0f, 0.0f};
  curves[1] = {2.0f, 0.5f, 1.5f, 1.0f, 3.0f};
  ASSERT_EQ(composeSensitivity(inputs(0), out), 0);
  const std::array<float, kPoints> withCurve = out;
  curves[4].fill(1.0f);
  ASSERT_EQ(composeSensitivity(inputs(0), out), 0);
  EXPECT_EQ(out, withCurve);
}

TEST_F(SensitivityFixture, AppliesThePerPointExponent) {
  curves[6] = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
  exponents = {0.0f, 0.5f, 1.0f, 2.0f, 6.68f};
  ASSERT_EQ(composeSensitivity(inputs(1), out), 0);
  for (std::size_t i = 0; i < kPoints; ++i) {
    // The exponent acts after the ceiling: 2 is limited to about 1.598, and exponent 2 then gives
    // about 2.553. Swapping the two steps would change the result.
    EXPECT_FLOAT_EQ(out[i], std::pow(limited(2.0f), exponents[i]));
  }
  EXPECT_EQ(out[0], 1.0f);
}

TEST_F(SensitivityFixture, NegativeProductCountsAsSilence) {
  // A weight outside 0 ... 1 gives side 1 the factor 3 - 2m, negative for m = 2.
  weights[0] = -1.0f;
  curves[0].fill(2.0f);
  // A fractional exponent matters here: the power of a negative base would be NaN, so the product
  // of -1 has to be raised to zero first.
  exponents.fill(0.7f);
  ASSERT_EQ(composeSensitivity(inputs(1), out), 0);
  for (const float value : out) {
    EXPECT_EQ(value, 0.0f);
  }
}

TEST_F(SensitivityFixture, NonFiniteMagnitudesReachTheOutput) {
  curves[5][1] = std::numeric_limits<float>::quiet_NaN();
  // The exponent must not be 0, since pow(NaN, 0) is 1 and would hide the value. The floor at zero
  // must let NaN through as well.
  exponents.fill(0.7f);
  ASSERT_EQ(composeSensitivity(inputs(0), out), 0);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_FALSE(std::isnan(out[0]));
}

TEST_F(SensitivityFixture, RefusesMismatchedSpansAndAnUnknownSideWithoutWriting) {
  struct Case {
    std::size_t outLength;
    std::size_t shortCurve;  // kSensitivityCurves for none
    std::uint32_t side;
    bool plain;
    int status;
  };
  // Lengths are checked in both modes and before the side: the last row breaks both rules and
  // reports 1, not 2.
  for (const Case c :
       {Case{kPoints - 1, kSensitivityCurves, 0, false, 1}, Case{kPoints, 6, 0, false, 1},
        Case{kPoints, 0, 0, true, 1}, Case{kPoints, kSensitivityCurves, 2, false, 2},
        Case{kPoints, kSensitivityCurves, 99, false, 2}, Case{kPoints, 3, 2, false, 1}}) {
    SensitivityInputs in = inputs(c.side, c.plain);
    if (c.shortCurve < kSensitivityCurves) {
      // This shortens the view only; the fixture's array keeps its five values.
      in.magnitudes[c.shortCurve] = in.magnitudes[c.shortCurve].first(kPoints - 1);
    }
    out.fill(kSentinel);
    EXPECT_EQ(composeSensitivity(in, std::span<float>(out).first(c.outLength)), c.status);
    // All five slots are checked, including the one beyond a shortened output span.
    for (const float value : out) {
      EXPECT_EQ(value, kSentinel);
    }
  }
}

TEST(Sensitivity, EmptyAxisSucceeds) {
  // Default inputs hold empty spans, which match the empty output, so only the side needs a valid
  // value.
  SensitivityInputs in{};
  in.side = 1;
  EXPECT_EQ(composeSensitivity(in, {}), 0);
}

}  // namespace
}  // namespace orq::qelm::curves
