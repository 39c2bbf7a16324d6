// Structure of the generated curves, the type check, the 2 Hz design clamp and the section and
// band-edge helpers.
#include "curves/curve_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "curves/magnitude_evaluation.h"
#include "curves/section_design.h"

namespace orq::qelm::curves {
namespace {

// Checks how generated curves are built, mostly without looking at their response. The tests call
// generate with a type and its parameters, then inspect stage counts, group ends and raw
// coefficients, often against sections made directly by the design helpers. Running the same type
// at two corner frequencies shows which stages are clamped to a common design. The later tests
// check the bandwidth and band-edge arithmetic on its own, and one sends single pass sections
// through the grouped evaluator.
constexpr float kDesignRate = 192000.0f;

using StageBits = std::array<std::uint64_t, 6>;

// Bit-for-bit equality of two sections.
void expectSameStage(const RawStage& actual, const RawStage& expected) {
  // Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 differ, and a NaN
  // equals an identical NaN. The cast compiles only while a section is trivially copyable and as
  // large as six 64-bit words.
  EXPECT_EQ(std::bit_cast<StageBits>(actual), std::bit_cast<StageBits>(expected));
}

TEST(CurveGenerator, EachTypeHasItsStageCountAndGroups) {
  // Indexed by the numeric value of the type, so reordering the enumeration means reordering this
  // table.
  constexpr std::array<std::uint64_t, 17> kStages{2, 2, 3, 5, 2, 2, 3, 5, 1,
                                                  1, 1, 2, 1, 4, 9, 1, 1};
  for (std::uint8_t type = 0; type <= 16; ++type) {
    const Curve curve =
        generate(static_cast<InternalType>(type), {1000.0f, 3.0f, 1.0f, kDesignRate});
    ASSERT_EQ(curve.stageCount, kStages[type]) << "type " << int{type};
    // The loop runs past stageCount on purpose: unused slots must hold default sections and carry
    // no group end.
    for (std::size_t j = 0; j < kMaxStages; ++j) {
      // Type 14 has nine stages in two groups, 0 to 3 and 4 to 7. Stage 8 closes no group, so the
      // evaluator applies it to the sum of both. The other types form one group that ends at their
      // last stage.
      const bool closes = type == 14 ? (j == 3 || j == 7) : j + 1 == curve.stageCount;
      EXPECT_EQ(curve.groupEnd[j], closes) << "type " << int{type} << " stage " << j;
      if (j >= curve.stageCount) {
        expectSameStage(curve.stages[j], RawStage{});
      }
    }
  }
}

TEST(CurveGenerator, RefusesUnknownTypesWithItsMessage) {
  for (const int type : {17, 100, 255}) {
    // A plain try block is used because the message is compared as well as the exception type.
    // ADD_FAILURE does not abort, so the remaining values are still tried.
    try {
      generate(static_cast<InternalType>(type), {1000.0f, 0.0f, 1.0f, kDesignRate});
      ADD_FAILURE() << "type " << type << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Unknown internal curve constructor");
    }
  }
  // The same parameters are accepted with a known type, which ties the refusals above to the type
  // alone.
  EXPECT_NO_THROW(generate(InternalType::LowPass, {1000.0f, 0.0f, 1.0f, kDesignRate}));
}

TEST(CurveGenerator, EmptyCurveIsIdentityStagesWithoutGroups) {
  const Curve empty{};
  EXPECT_EQ(empty.stageCount, 0u);
  for (std::size_t j = 0; j < kMaxStages; ++j) {
    // Coefficients run b0, b1, b2, a0, a1, a2, so this section is 1 / 1 and passes its input
    // unchanged.
    expectSameStage(empty.stages[j], RawStage{1.0, 0.0, 0.0, 1.0, 0.0, 0.0});
    EXPECT_FALSE(empty.groupEnd[j]);
  }
}

TEST(CurveGenerator, BandMenuMapsToItsCurveTypes) {
  EXPECT_EQ(publicMenuTypes,
            (std::array{InternalType::LowShelf, InternalType::Bell, InternalType::BandShelf,
                        InternalType::HighShelf, InternalType::BandReject, InternalType::Tilt}));
  // One byte per entry: the enumeration has to keep an 8-bit underlying type.
  EXPECT_EQ(sizeof(publicMenuTypes), 6u);
}

TEST(CurveGenerator, DesignsBellsAndShelvesBelowTwoHertzAtTwoHertz) {
  for (const auto type :
       {InternalType::Bell, InternalType::HighShelf, InternalType::LowShelf, InternalType::Tilt}) {
    const Curve at1 = generate(type, {1.0f, 6.0f, 0.7f, kDesignRate});
    const Curve at2 = generate(type, {2.0f, 6.0f, 0.7f, kDesignRate});
    const Curve at3 = generate(type, {3.0f, 6.0f, 0.7f, kDesignRate});
    for (std::size_t j = 0; j < at1.stageCount; ++j) {
      expectSameStage(at1.stages[j], at2.stages[j]);
      // The 3 Hz design must differ, otherwise a generator that ignored the frequency altogether
      // would pass.
      EXPECT_NE(at1.stages[j].b0, at3.stages[j].b0);
    }
  }
}

TEST(CurveGenerator, DesignsBandShelfEdgesBelowTwoHertzAtTwoHertz) {
  // At q 10 both edges of a 1 Hz band lie below 2 Hz.
  const Curve curve = generate(InternalType::BandShelf, {1.0f, 12.0f, 10.0f, kDesignRate});
  // The 12 dB are split over two identical shelves per edge, so each one gets 6 dB, a linear gain
  // of about 1.995. The falling pair gets the reciprocal, about 0.501.
  const float rise = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
  const float fall = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  expectSameStage(curve.stages[0], highShelf(kDesignRate, 2.0, 0.841, rise));
  expectSameStage(curve.stages[1], highShelf(kDesignRate, 2.0, 0.841, rise));
  expectSameStage(curve.stages[2], highShelf(kDesignRate, 2.0, 0.841, fall));
  expectSameStage(curve.stages[3], highShelf(kDesignRate, 2.0, 0.841, fall));
}

TEST(CurveGenerator, ClampsOnlyTheResonanceStageOfACut) {
  constexpr std::array<double, 4> kResonanceQ{0.5, 1.0, 2.0, 4.0};
  for (int type = 0; type < 8; ++type) {
    const auto cutType = static_cast<InternalType>(type);
    const Curve at1 = generate(cutType, {1.0f, 0.0f, 4.0f, kDesignRate});
    const Curve at2 = generate(cutType, {2.0f, 0.0f, 4.0f, kDesignRate});
    // The resonance is the last stage of every cut, whatever its slope.
    const std::size_t last = at1.stageCount - 1;
    expectSameStage(at1.stages[last], at2.stages[last]);
    // The resonance quality depends on the slope, type % 4, and is shared by high and low cuts.
    // Its gain comes from q: for q 4 it is (4 - 0.707) * 0.5 + 1 = 2.6465.
    expectSameStage(at1.stages[last],
                    peak(kDesignRate, 2.0, kResonanceQ[static_cast<std::size_t>(type % 4)],
                         (4.0f - 0.707f) * 0.5f + 1.0f));
    // The cut sections keep the requested corner, so 1 Hz and 2 Hz give different coefficients
    // here.
    EXPECT_NE(at1.stages[0].b0, at2.stages[0].b0) << "type " << type;
  }
}

TEST(CurveGenerator, AuditionSectionsComeFirst) {
  const Parameters p{1000.0f, 0.0f, 0.707f, 48000.0f};
  expectSameStage(generate(InternalType::HighCut24, p).stages[0], lowPass2(48000.0, 1000.0, 0.54));
  // This section takes the damping, the reciprocal of the quality: 1 / 0.54 = 1.85185...
  expectSameStage(generate(InternalType::LowCut24, p).stages[0],
                  highPass2Damped(48000.0, 1000.0, 1.8518518518518516));
}

TEST(SectionDesign, VirtualRateMultipliesTheRate) {
  EXPECT_EQ(virtualRate(48000.0f, 4), 192000.0f);
  EXPECT_EQ(virtualRate(44100.0f, 1), 44100.0f);
}

TEST(SectionDesign, QualityBandwidthMatchesTheOctaveRelation) {
  for (const float q : {0.1f, 0.5f, 0.707f, 1.0f, 4.318f, 10.0f}) {
    const double expected =
        2.0 * std::asinh(1.0 / (2.0 * static_cast<double>(q))) / std::numbers::ln2;
    // The tolerance is relative because the widths span a wide range, from about 6.67 octaves at q
    // 0.1 to about 0.144 at q 10.
    EXPECT_NEAR(qBandwidth(q), expected, 1e-5 * expected) << "q " << q;
  }
  // At q = sqrt(2) the argument is 0.35355, whose asinh is ln(2) / 2, so the width is exactly one
  // octave.
  EXPECT_NEAR(qBandwidth(std::numbers::sqrt2_v<float>), 1.0f, 1e-5f);
}

TEST(SectionDesign, BandEdgesSitGeometricallyAroundTheCentre) {
  const BandEdges edges = bandEdges(1000.0f, std::numbers::sqrt2_v<float>, 48000.0f);
  EXPECT_NEAR(edges.octaves, 1.0f, 1e-5f);
  EXPECT_NEAR(edges.ratio, std::numbers::sqrt2_v<float>, 1e-5f);
  // One octave around 1000 Hz puts the edges near 707.1 and 1414.2 Hz: their product is the centre
  // squared and their quotient is 2.
  EXPECT_NEAR(edges.low * edges.high, 1e6f, 1.0f);
  EXPECT_NEAR(edges.high / edges.low, 2.0f, 1e-5f);
}

TEST(SectionDesign, UpperBandEdgeStopsAtNyquist) {
  const BandEdges edges = bandEdges(20000.0f, 0.5f, 44100.0f);
  // At q 0.5 the ratio is 1 + sqrt(2), about 2.414, so the unclamped edge would be near 48284 Hz.
  // Only the upper edge is limited; the ratio and the lower edge, about 8284 Hz, keep their
  // values.
  EXPECT_EQ(edges.high, 22050.0f);
  EXPECT_NEAR(edges.low, 20000.0f / edges.ratio, 1e-3f);
  EXPECT_GT(20000.0f * edges.ratio, 22050.0f);
}

TEST(SectionDesign, PublicPassSectionsHaveTheirQualityAtTheCorner) {
  const std::array<float, 3> at{0.0f, 2500.0f, 24000.0f};
  const auto evaluateStage = [&](const RawStage& stage) {
    Curve curve{};
    curve.stages[0] = stage;
    // The stage has to close a group, because a curve without group ends evaluates to zero.
    curve.groupEnd[0] = true;
    curve.stageCount = 1;
    std::array<float, 3> out{};
    evaluateGroupedMagnitude(curve, InternalType::LowPass, at, 48000.0f, out, {});
    return out;
  };
  const auto low = evaluateStage(lowPass2(48000.0, 2500.0, 0.8));
  EXPECT_NEAR(low[0], 1.0f, 1e-6f);
  // At the corner the squared term cancels the constant 1 and leaves s / q, so the magnitude
  // equals the quality itself.
  EXPECT_NEAR(low[1], 0.8f, 1e-5f);
  EXPECT_NEAR(low[2], 0.0f, 1e-6f);
  const auto high = evaluateStage(highPass2(48000.0, 2500.0, 0.8));
  EXPECT_NEAR(high[0], 0.0f, 1e-6f);
  EXPECT_NEAR(high[1], 0.8f, 1e-5f);
  EXPECT_NEAR(high[2], 1.0f, 1e-6f);
}

}  // namespace
}  // namespace orq::qelm::curves
