// Magnitudes of every curve type against the independent analog model, and the documented
// landmarks of each shape.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "curves/analog_reference.h"
#include "curves/curve_generator.h"
#include "curves/magnitude_evaluation.h"

namespace orq::qelm::curves {
namespace {

// Compares evaluated magnitudes with the separate analog model for each type, then checks known
// points of each shape. The helpers generate a curve, run it through the grouped evaluator at the
// rate it was designed for and return one magnitude per frequency. A parameterized test sweeps all
// types against the model, while the landmark tests use values that follow by hand from the
// section formulas. Some landmark tests edit a generated curve before evaluation to isolate or
// drop its resonance stage.
constexpr float kDesignRate = 192000.0f;  // 48 kHz designed at four times the rate

// The output starts at -1, which no magnitude can be, so an unwritten point shows up in the
// comparison. The gain in p shapes the curve; the separate gainDb reaches only the evaluator,
// which uses it where the first point has no finite response.
std::vector<float> evaluate(InternalType type, const Parameters& p,
                            const std::vector<float>& frequencies, float gainDb = 0.0f) {
  std::vector<float> out(frequencies.size(), -1.0f);
  const Curve curve = generate(type, p);
  const MagnitudeResult result = evaluateGroupedMagnitude(
      curve, type, frequencies, p.sampleRate, out, ResponseOptions{.flat = 0, .gainDb = gainDb});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.count, frequencies.size());
  return out;
}

// Braces make a vector holding this one frequency, not one of that length. The frequency is then
// also the first point, so the evaluator's first-point replacement could apply to it.
float evaluateAt(InternalType type, const Parameters& p, float frequency) {
  return evaluate(type, p, {frequency}, p.gainDb)[0];
}

// Zero maps to minus infinity, so tests that expect silence compare the magnitude directly.
float toDb(float magnitude) { return 20.0f * std::log10(magnitude); }

struct NodeSetting {
  float frequency;
  float gainDb;
  float q;
};

// The parameter is the numeric type value, since a range of integers is easy to step through and
// an enumeration is not.
class EveryCurveType : public ::testing::TestWithParam<int> {};

TEST_P(EveryCurveType, MatchesTheSectionModelAcrossTheBand) {
  const auto type = static_cast<InternalType>(GetParam());
  // The single-precision sections carry float rounding in their coefficients.
  const bool singlePrecision = type == InternalType::HighPass || type == InternalType::LowPass;
  const double relativeTolerance = singlePrecision ? 2e-3 : 2e-4;
  // The rows mix boost and cut, narrow and wide q, and corners from 120 Hz up to 16 kHz.
  const std::array settings{NodeSetting{1000.0f, 6.0f, 2.5f}, NodeSetting{5000.0f, -9.0f, 0.707f},
                            NodeSetting{120.0f, 15.0f, 10.0f}, NodeSetting{16000.0f, -3.0f, 0.3f}};
  const std::vector<float> frequencies{0.0f,    40.0f,   100.0f,  300.0f,  800.0f,   1000.0f,
                                       1250.0f, 3000.0f, 5000.0f, 7000.0f, 15000.0f, 23000.0f};
  for (const NodeSetting& s : settings) {
    // Single-precision coefficients cannot resolve a corner far below the design rate.
    if (singlePrecision && s.frequency < 1000.0f) {
      continue;
    }
    const Parameters p{s.frequency, s.gainDb, s.q, kDesignRate};
    const std::vector<float> actual = evaluate(type, p, frequencies, s.gainDb);
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
      // The model must be given the rate the curve was designed at, because its prewarping depends
      // on the corner divided by that rate.
      const double expected = reference::expectedMagnitude(type, frequencies[i], s.frequency,
                                                           s.gainDb, s.q, kDesignRate);
      // The absolute term is needed where the expected magnitude is zero, as for a low cut at 0
      // Hz; a purely relative tolerance would then demand an exact match.
      EXPECT_NEAR(actual[i], expected, relativeTolerance * expected + 1e-6)
          << "corner " << s.frequency << " Hz, gain " << s.gainDb << " dB, q " << s.q << ", at "
          << frequencies[i] << " Hz";
    }
  }
}

// The end is exclusive, so this covers 0 to 16. A new type needs a larger range here and a case in
// the model.
INSTANTIATE_TEST_SUITE_P(AllTypes, EveryCurveType, ::testing::Range(0, 17));

TEST(CurveLandmarks, SecondOrderCutsPassTheirQualityTimesTheResonanceAtTheCorner) {
  for (const auto type : {InternalType::HighCut12, InternalType::LowCut12}) {
    for (const float q : {0.707f, 3.0f, 10.0f}) {
      const Parameters p{2000.0f, 0.0f, q, kDesignRate};
      // At the corner the cut section passes its quality, 0.707, and the resonance bell its full
      // gain. For q 3 that is 0.707 * 2.1465, about 1.518.
      const float resonanceGain = (q - 0.707f) * 0.5f + 1.0f;
      EXPECT_NEAR(evaluateAt(type, p, 2000.0f), 0.707f * resonanceGain, 1e-4f * resonanceGain)
          << "type " << static_cast<int>(type) << " q " << q;
    }
  }
}

TEST(CurveLandmarks, CutsPassTheirOpenEndAtUnity) {
  const Parameters p{1000.0f, 0.0f, 0.707f, kDesignRate};
  // Values 0 to 3 are the high cuts, which are open at 0 Hz. Adding 4 gives the low cut of the
  // same slope, which is closed there and open at half the rate.
  for (int slope = 0; slope < 4; ++slope) {
    EXPECT_NEAR(evaluateAt(static_cast<InternalType>(slope), p, 0.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(evaluateAt(static_cast<InternalType>(slope), p, 10.0f), 1.0f, 1e-3f);
    EXPECT_NEAR(evaluateAt(static_cast<InternalType>(4 + slope), p, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(evaluateAt(static_cast<InternalType>(4 + slope), p, 0.5f * kDesignRate), 1.0f,
                1e-5f);
  }
}

TEST(CurveLandmarks, SteeperCutsAttenuateMoreAnOctaveAway) {
  const Parameters p{1000.0f, 0.0f, 0.707f, kDesignRate};
  // The loop stops before the last slope, since slope + 1 would otherwise compare a high cut with
  // a low cut. Both probes lie two octaves beyond the 1 kHz corner.
  for (int slope = 0; slope < 3; ++slope) {
    EXPECT_GT(evaluateAt(static_cast<InternalType>(slope), p, 4000.0f),
              evaluateAt(static_cast<InternalType>(slope + 1), p, 4000.0f));
    EXPECT_GT(evaluateAt(static_cast<InternalType>(4 + slope), p, 250.0f),
              evaluateAt(static_cast<InternalType>(5 + slope), p, 250.0f));
  }
}

TEST(CurveLandmarks, ResonanceOfQTenLiftsTheCornerByItsDocumentedFactor) {
  const Curve cut = generate(InternalType::HighCut24, {3000.0f, 0.0f, 10.0f, kDesignRate});
  Curve resonanceOnly{};
  resonanceOnly.stages[0] = cut.stages[cut.stageCount - 1];
  // The copied stage needs its own group end, or the sum would stay zero.
  resonanceOnly.groupEnd[0] = true;
  resonanceOnly.stageCount = 1;
  const std::array<float, 1> corner{3000.0f};
  std::array<float, 1> lift{};
  evaluateGroupedMagnitude(resonanceOnly, InternalType::HighCut24, corner, kDesignRate, lift, {});
  // The bell peaks at its linear gain: (10 - 0.707) * 0.5 + 1 = 5.6465.
  EXPECT_NEAR(lift[0], 5.6465f, 1e-4f);
}

TEST(CurveLandmarks, CutsWithTheNeutralQEvaluateExactlyAsWithoutTheirResonance) {
  const std::vector<float> frequencies{0.0f, 55.0f, 700.0f, 1500.0f, 2000.0f, 9000.0f, 24000.0f};
  for (int type = 0; type < 8; ++type) {
    const auto cutType = static_cast<InternalType>(type);
    const Curve full = generate(cutType, {1500.0f, 0.0f, 0.707f, kDesignRate});
    Curve trimmed = full;
    --trimmed.stageCount;
    // The group end moves together with the count. With five stages it goes from slot 4 to slot 3;
    // without it the remaining stages would belong to no group and the result would be zero.
    trimmed.groupEnd[full.stageCount - 1] = false;
    trimmed.groupEnd[trimmed.stageCount - 1] = true;
    std::vector<float> withResonance(frequencies.size());
    std::vector<float> without(frequencies.size());
    evaluateGroupedMagnitude(full, cutType, frequencies, kDesignRate, withResonance, {});
    evaluateGroupedMagnitude(trimmed, cutType, frequencies, kDesignRate, without, {});
    // At q 0.707 the resonance gain is 1, so the bell's numerator equals its denominator. The
    // results must match exactly, not just within a tolerance.
    EXPECT_EQ(withResonance, without) << "type " << type;
  }
}

TEST(CurveLandmarks, BellAtZeroDecibelsIsExactlyOne) {
  const std::vector<float> frequencies{0.0f, 1.0f, 20.0f, 999.0f, 1000.0f, 12345.0f, 96000.0f};
  for (const float q : {0.1f, 1.0f, 10.0f}) {
    // The 1 Hz centre also covers a design clamped to 2 Hz, and the probe frequencies include both
    // ends of the band.
    for (const float frequency : {1.0f, 1000.0f, 20000.0f}) {
      const std::vector<float> out =
          evaluate(InternalType::Bell, {frequency, 0.0f, q, kDesignRate}, frequencies);
      for (const float value : out) {
        EXPECT_EQ(value, 1.0f) << "q " << q << " at " << frequency << " Hz";
      }
    }
  }
}

TEST(CurveLandmarks, BellAndShelvesReachTheirGain) {
  const Parameters p{1000.0f, 9.0f, 1.0f, kDesignRate};
  // 9 dB is a linear gain of about 2.818.
  const float gain = std::pow(10.0f, 9.0f / 20.0f);
  EXPECT_NEAR(evaluateAt(InternalType::Bell, p, 1000.0f), gain, 1e-4f);
  EXPECT_NEAR(evaluateAt(InternalType::HighShelf, p, 0.5f * kDesignRate), gain, 1e-4f);
  EXPECT_NEAR(evaluateAt(InternalType::HighShelf, p, 0.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(evaluateAt(InternalType::LowShelf, p, 0.0f), gain, 1e-4f);
  EXPECT_NEAR(evaluateAt(InternalType::LowShelf, p, 0.5f * kDesignRate), 1.0f, 1e-5f);
  // Half the gain in decibels at the shelf corner.
  EXPECT_NEAR(toDb(evaluateAt(InternalType::HighShelf, p, 1000.0f)), 4.5f, 1e-3f);
}

TEST(CurveLandmarks, TiltSwingsFromMinusToPlusItsGain) {
  const Parameters p{1000.0f, 6.0f, 0.707f, kDesignRate};
  EXPECT_NEAR(toDb(evaluateAt(InternalType::Tilt, p, 0.0f)), -6.0f, 0.01f);
  EXPECT_NEAR(toDb(evaluateAt(InternalType::Tilt, p, 0.499f * kDesignRate)), 6.0f, 0.01f);
  // The tilt is a low shelf with the inverse gain times a high shelf with the gain. At the corner
  // each contributes half its decibels, -3 and +3, which cancel.
  EXPECT_NEAR(toDb(evaluateAt(InternalType::Tilt, p, 1000.0f)), 0.0f, 0.01f);
}

TEST(CurveLandmarks, BandShelfLiftsBetweenItsEdgesOnly) {
  // Bands narrower than about an octave and a half let the edge shelves overlap short of the gain.
  for (const float q : {0.5f, 0.707f}) {
    // At q 0.5 the edges lie near 828 and 4828 Hz, at q 0.707 near 1035 and 3864 Hz. The probes at
    // 20 Hz and 60 kHz are far outside either band.
    const Parameters p{2000.0f, 12.0f, q, kDesignRate};
    EXPECT_NEAR(toDb(evaluateAt(InternalType::BandShelf, p, 2000.0f)), 12.0f, 0.6f) << q;
    EXPECT_NEAR(toDb(evaluateAt(InternalType::BandShelf, p, 20.0f)), 0.0f, 0.05f) << q;
    EXPECT_NEAR(toDb(evaluateAt(InternalType::BandShelf, p, 60000.0f)), 0.0f, 0.05f) << q;
  }
}

TEST(CurveLandmarks, BandPassHasUnityGainAtItsCentre) {
  for (const float q : {0.3f, 1.0f, 8.0f}) {
    // At the centre numerator and denominator both reduce to s / q, so the gain is 1 for any q.
    EXPECT_NEAR(evaluateAt(InternalType::BandPass, {3000.0f, 0.0f, q, kDesignRate}, 3000.0f), 1.0f,
                1e-5f);
  }
}

TEST(CurveLandmarks, BandRejectRemovesTheCentreAndKeepsTheFarBand) {
  const Parameters p{2000.0f, 12.0f, 2.0f, kDesignRate};
  EXPECT_LT(evaluateAt(InternalType::BandReject, p, 2000.0f), 1e-4f);
  // Below the band the low-pass group carries the signal, above it the high-pass group. The two
  // are added, so each far side can stay near 1 while the notch removes the centre.
  EXPECT_NEAR(evaluateAt(InternalType::BandReject, p, 100.0f), 1.0f, 0.01f);
  EXPECT_NEAR(evaluateAt(InternalType::BandReject, p, 40000.0f), 1.0f, 0.01f);
}

}  // namespace
}  // namespace orq::qelm::curves
