// Grouping, status codes, the flat option and the first-point replacement of the evaluator.
#include "curves/magnitude_evaluation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "curves/curve_generator.h"

namespace orq::qelm::curves {
namespace {

// Checks the evaluator with hand-made curves whose result can be computed in the head.
// Constant-gain sections make the grouping visible as plain products and sums, and an integrator
// forces a non-finite response at 0 Hz. The remaining tests cover the flat option, the status
// codes and the count of replaced stages. Outputs are often filled with a sentinel first, so a
// written zero can be told from an untouched slot.
constexpr float kRate = 48000.0f;
constexpr float kSentinel = -7.0f;

// A section whose magnitude is gain at every frequency.
RawStage constantGain(double gain) { return RawStage{gain, 0.0, 0.0, 1.0, 0.0, 0.0}; }

// 1 / (1 - z^-1): its response at 0 Hz is 0 / 0.
RawStage integrator() { return RawStage{1.0, 0.0, 0.0, 1.0, -1.0, 0.0}; }

// Stages are appended in order and groupEnds holds zero-based stage indexes. Nothing is
// bounds-checked, so both lists must fit the fixed arrays of the curve.
Curve curveOf(std::initializer_list<RawStage> stages,
              std::initializer_list<std::size_t> groupEnds) {
  Curve curve{};
  for (const RawStage& stage : stages) {
    curve.stages[curve.stageCount++] = stage;
  }
  for (const std::size_t end : groupEnds) {
    curve.groupEnd[end] = true;
  }
  return curve;
}

TEST(StageResponse, FollowsTheTransferFunctionConvention) {
  // A one-sample delay responds with e^(-i omega).
  const Complex32 delay = stageResponse({0.0, 1.0, 0.0, 1.0, 0.0, 0.0}, 0.7f);
  EXPECT_NEAR(delay.re, std::cos(0.7f), 1e-6f);
  EXPECT_NEAR(delay.im, -std::sin(0.7f), 1e-6f);
  // Denominators divide: 1 / (2 - z^-2) at omega = pi / 2 is 1 / 3.
  const Complex32 divided = stageResponse({1.0, 0.0, 0.0, 2.0, 0.0, -1.0}, 1.5707964f);
  EXPECT_NEAR(divided.re, 1.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(divided.im, 0.0f, 1e-6f);
  EXPECT_EQ(magnitude({3.0f, -4.0f}), 5.0f);
}

TEST(GroupedMagnitude, AddsGroupsAndScalesTheSumByTrailingStages) {
  struct Case {
    Curve curve;
    float expected;
  };
  // Stages multiply until a group end adds the product to the sum; stages after the last end
  // multiply that sum. So the cases give 2 * 3, then 2 * 3 + 5, then (2 * 3 + 5) * 0.5. The fourth
  // closes after stage 0 and scales 2 by 3. The last never closes a group, so its sum stays zero.
  const std::array cases{
      Case{curveOf({constantGain(2), constantGain(3)}, {1}), 6.0f},
      Case{curveOf({constantGain(2), constantGain(3), constantGain(5)}, {1, 2}), 11.0f},
      Case{curveOf({constantGain(2), constantGain(3), constantGain(5), constantGain(0.5)}, {1, 2}),
           5.5f},
      Case{curveOf({constantGain(2), constantGain(3)}, {0}), 6.0f},
      Case{curveOf({constantGain(2), constantGain(3)}, {}), 0.0f},
  };
  // The sections are flat, so the expected value holds at any frequency, 0 Hz included.
  const std::array<float, 3> frequencies{0.0f, 1000.0f, 23000.0f};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::array<float, 3> out{};
    const MagnitudeResult result =
        evaluateGroupedMagnitude(cases[c].curve, InternalType::Bell, frequencies, kRate, out, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.count, 3u);
    for (const float value : out) {
      EXPECT_FLOAT_EQ(value, cases[c].expected) << "case " << c;
    }
  }
}

TEST(GroupedMagnitude, FlatOptionWritesOneEvenForANineStageCurve) {
  const Curve curve = generate(InternalType::BandReject, {1000.0f, 0.0f, 1.0f, kRate});
  // The comparison below means little unless the curve really has two groups and a trailing stage,
  // hence the fatal check.
  ASSERT_EQ(curve.stageCount, 9u);
  const std::vector<float> frequencies{0.0f, 1000.0f, 5000.0f};
  std::vector<float> out(3, kSentinel);
  const MagnitudeResult result = evaluateGroupedMagnitude(
      curve, InternalType::BandReject, frequencies, kRate, out, {.flat = 1, .gainDb = 0.0f});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(out, std::vector<float>(3, 1.0f));
  // Only bit 0 of the flag is read.
  evaluateGroupedMagnitude(curve, InternalType::BandReject, frequencies, kRate, out,
                           {.flat = 2, .gainDb = 0.0f});
  // Point 1 is the centre of the band reject, so a value near zero proves that the curve was
  // evaluated and not replaced by ones.
  EXPECT_LT(out[1], 0.01f);
}

TEST(GroupedMagnitude, CurveWithoutStagesIsZero) {
  const std::vector<float> frequencies{0.0f, 440.0f};
  std::vector<float> out(2, kSentinel);
  const MagnitudeResult result =
      evaluateGroupedMagnitude(Curve{}, InternalType::Bell, frequencies, kRate, out, {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.count, 2u);
  // No group ever closes, so zeros are written over the sentinel and the call still counts as a
  // success.
  EXPECT_EQ(out, std::vector<float>(2, 0.0f));
}

TEST(GroupedMagnitude, RefusesMismatchedSpansAndOversizedCurvesWithoutWriting) {
  const Curve bell = generate(InternalType::Bell, {1000.0f, 6.0f, 1.0f, kRate});
  Curve oversized = bell;
  // Only the count is raised, to one more than the nine stages of the longest generated curve; no
  // tenth section is supplied.
  oversized.stageCount = 10;
  struct Case {
    const Curve* curve;
    std::size_t frequencyCount;
    std::uint32_t flat;
    std::int32_t status;
  };
  // Status 1 stands for spans of different length and status 2 for too many stages. Each is tried
  // with the flat option too, because flat must not bypass the checks.
  const std::array cases{Case{&bell, 3, 0, 1}, Case{&bell, 3, 1, 1}, Case{&oversized, 4, 0, 2},
                         Case{&oversized, 4, 1, 2}};
  for (const Case& c : cases) {
    const std::vector<float> frequencies(c.frequencyCount, 100.0f);
    std::vector<float> out(4, kSentinel);
    const MagnitudeResult result = evaluateGroupedMagnitude(
        *c.curve, InternalType::Bell, frequencies, kRate, out, {.flat = c.flat, .gainDb = 0.0f});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.replaced, 0);
    EXPECT_EQ(out, std::vector<float>(4, kSentinel));
  }
}

TEST(GroupedMagnitude, EmptySpansSucceedWithNothingWritten) {
  const Curve bell = generate(InternalType::Bell, {1000.0f, 6.0f, 1.0f, kRate});
  const MagnitudeResult result =
      evaluateGroupedMagnitude(bell, InternalType::Bell, {}, kRate, {}, {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.count, 0u);
}

TEST(GroupedMagnitude, ReplacesANonFiniteResponseOnlyAtTheFirstPoint) {
  struct Case {
    InternalType type;
    float gainDb;
    float replacement;
  };
  // The replacement is the value the shape should have at 0 Hz: the full gain for a low shelf, the
  // inverse gain for a tilt and 1 for the other two types here.
  const std::array cases{Case{InternalType::LowShelf, 6.0f, std::pow(10.0f, 6.0f / 20.0f)},
                         Case{InternalType::Tilt, 6.0f, std::pow(10.0f, -6.0f / 20.0f)},
                         Case{InternalType::Bell, 6.0f, 1.0f},
                         Case{InternalType::LowCut12, 6.0f, 1.0f}};
  const Curve curve = curveOf({constantGain(2), integrator()}, {1});
  // 0 Hz appears twice to show that the replacement depends on the index and not on the frequency:
  // the second point stays NaN.
  const std::array<float, 3> frequencies{0.0f, 0.0f, 12000.0f};
  for (const Case& c : cases) {
    std::array<float, 3> out{};
    const MagnitudeResult result = evaluateGroupedMagnitude(curve, c.type, frequencies, kRate, out,
                                                            {.flat = 0, .gainDb = c.gainDb});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.replaced, 1);
    // Only the failing stage is replaced, so the constant gain of 2 still applies: about 3.99 for
    // the low shelf and about 1.002 for the tilt.
    EXPECT_NEAR(out[0], 2.0f * c.replacement, 1e-5f) << "type " << static_cast<int>(c.type);
    EXPECT_TRUE(std::isnan(out[1]));
    // |1 / (1 - z^-1)| at a quarter of the rate is 1 / sqrt(2).
    EXPECT_NEAR(out[2], std::sqrt(2.0f), 1e-5f);
  }
  // Every replaced stage counts.
  const Curve twice = curveOf({integrator(), integrator()}, {1});
  std::array<float, 3> out{};
  const MagnitudeResult result = evaluateGroupedMagnitude(
      twice, InternalType::LowShelf, frequencies, kRate, out, {.flat = 0, .gainDb = -3.0f});
  EXPECT_EQ(result.replaced, 2);
  // Each of the two stages becomes 10^(-3 / 20), about 0.708, and their product is -6 dB, about
  // 0.501.
  EXPECT_NEAR(out[0], std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
}

}  // namespace
}  // namespace orq::qelm::curves
