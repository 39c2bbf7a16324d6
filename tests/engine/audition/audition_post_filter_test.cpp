// The band-solo filter: accepted types, retuning with kept state, refusals and its response
// measured through the per-sample step.
#include "engine/audition/audition_post_filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "curves/curve_generator.h"
#include "support/allocation_counter.h"

namespace orq::qelm::audition_math {
namespace {

using curves::InternalType;

// Rate used by most tests here and by sineGain. The section comparison picks 44.1 kHz instead, so
// a rate fixed inside configure would show up there.
constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fixes the type and the rate, so a test case varies just the frequency and q.
PostFilterControls bandPassAt(float frequency, float q = 1.0f) {
  return {InternalType::BandPass, kRate, frequency, q};
}

// Steady-state peak level of a unit sine at frequency through channel 0.
double sineGain(ExplicitBiquad& filter, double frequency) {
  // Phase advance in radians per sample: 2500 Hz at 48 kHz gives about 0.327.
  const double step = 2.0 * std::numbers::pi * frequency / static_cast<double>(kRate);
  double peak = 0.0;
  // Two seconds are run and the first is ignored, so the start-up transient has died away before
  // the peak is taken. The filter state is neither cleared before nor after, which is why callers
  // clear it between two measurements on the same filter.
  for (int n = 0; n < 96000; ++n) {
    const double y = filter.process_sample(0, std::sin(step * n));
    if (n >= 48000) {
      // The peak is read at sample points, not between them. At 2500 Hz the samples hit 96
      // different phases of the sine, so the largest is at most 1 - cos(pi / 96), about 0.0005,
      // below the true peak and fits the 1e-3 tolerance used at the centre.
      peak = std::max(peak, std::abs(y));
    }
  }
  return peak;
}

using CoefficientBits = std::array<std::uint64_t, 5>;
// Comparing bit patterns is stricter than comparing doubles: it tells +0 from -0 and treats a NaN
// as equal to itself. The cast compiles as long as Coefficients has exactly the size of five
// doubles, so an added member breaks it.
CoefficientBits bitsOf(const Coefficients& c) { return std::bit_cast<CoefficientBits>(c); }

TEST(AuditionPostFilter, AcceptsOnlyTheTwoSteepCutsAndTheBandPass) {
  // The expectation is tied to the numeric values 2, 6 and 12 of the enumeration, so renumbering
  // the types makes this test fail. A new filter per type keeps an earlier acceptance from hiding
  // a refusal.
  for (int type = 0; type <= 20; ++type) {
    AuditionPostFilter filter;
    const bool accepted = type == 2 || type == 6 || type == 12;
    EXPECT_EQ(filter.configure({static_cast<InternalType>(type), kRate, 1000.0f, 0.707f}), accepted)
        << "type " << type;
    // A refused first configuration must leave the optional empty, so callers can use it to tell
    // whether there is a filter to run.
    EXPECT_EQ(filter.biquad.has_value(), accepted) << "type " << type;
  }
}

TEST(AuditionPostFilter, UsesTheFirstSectionOfTheCurveNormalised) {
  for (const auto type :
       {InternalType::HighCut24, InternalType::LowCut24, InternalType::BandPass}) {
    const PostFilterControls controls{type, 44100.0f, 3000.0f, 2.0f};
    AuditionPostFilter filter;
    ASSERT_TRUE(filter.configure(controls));
    // The generator takes frequency, gain, q and rate in this order. Just the first stage is
    // compared, whatever number of stages the type has.
    const curves::RawStage first =
        curves::generate(type, {3000.0f, 0.0f, 2.0f, 44100.0f}).stages[0];
    const Coefficients& c = filter.biquad->coefficients;
    // Exact equality holds because configure performs the same single division by a0. Multiplying
    // by a precomputed 1 / a0 could round differently in the last bit and fail here.
    EXPECT_EQ(c.b0, first.b0 / first.a0);
    EXPECT_EQ(c.b1, first.b1 / first.a0);
    EXPECT_EQ(c.b2, first.b2 / first.a0);
    EXPECT_EQ(c.a1, first.a1 / first.a0);
    EXPECT_EQ(c.a2, first.a2 / first.a0);
    EXPECT_TRUE(filter.biquad->valid);
    EXPECT_EQ(filter.last_controls.type, type);
    EXPECT_EQ(filter.last_controls.frequency, 3000.0f);
  }
}

TEST(AuditionPostFilter, BandPassPassesItsCentreAtUnityGain) {
  for (const float q : {0.5f, 1.0f, 6.0f}) {
    AuditionPostFilter filter;
    ASSERT_TRUE(filter.configure(bandPassAt(2500.0f, q)));
    EXPECT_NEAR(sineGain(*filter.biquad, 2500.0), 1.0, 1e-3) << "q " << q;
    // Without this the ringing at 2500 Hz would still be in the state when the next measurement
    // starts.
    filter.biquad->clear_state();
    // 250 Hz lies a decade below the centre; a gain under 0.5 means at least 6 dB of attenuation,
    // even for the widest band at q 0.5.
    EXPECT_LT(sineGain(*filter.biquad, 250.0), 0.5) << "q " << q;
  }
}

TEST(AuditionPostFilter, CutsKeepTheirPassBand) {
  AuditionPostFilter highCut;
  ASSERT_TRUE(highCut.configure({InternalType::HighCut24, kRate, 1000.0f, 0.707f}));
  EXPECT_NEAR(sineGain(*highCut.biquad, 50.0), 1.0, 1e-2);
  highCut.biquad->clear_state();
  // 8 kHz is three octaves above the corner. One second-order section falls by about 12 dB per
  // octave, so roughly 36 dB or a factor of 0.016 is expected, well under the 0.05 limit. The low
  // cut below mirrors this at 125 Hz.
  EXPECT_LT(sineGain(*highCut.biquad, 8000.0), 0.05);

  AuditionPostFilter lowCut;
  ASSERT_TRUE(lowCut.configure({InternalType::LowCut24, kRate, 1000.0f, 0.707f}));
  EXPECT_NEAR(sineGain(*lowCut.biquad, 15000.0), 1.0, 1e-2);
  lowCut.biquad->clear_state();
  EXPECT_LT(sineGain(*lowCut.biquad, 125.0), 0.05);
}

TEST(AuditionPostFilter, FirstConfigurationStartsSilentAndARetuneKeepsTheState) {
  AuditionPostFilter filter;
  ASSERT_TRUE(filter.configure(bandPassAt(1000.0f)));
  EXPECT_EQ(filter.biquad->z1, (std::array{0.0, 0.0}));
  EXPECT_EQ(filter.biquad->z2, (std::array{0.0, 0.0}));
  // The two channels get different signals, so their states differ and a mix-up between them would
  // be noticed after the retune.
  for (int n = 0; n < 100; ++n) {
    filter.biquad->process_sample(0, std::sin(0.3 * n));
    filter.biquad->process_sample(1, std::cos(0.1 * n));
  }
  const auto z1 = filter.biquad->z1;
  const auto z2 = filter.biquad->z2;
  const CoefficientBits before = bitsOf(filter.biquad->coefficients);
  // Guards the comparison below: if the state were zero, a retune that cleared it would pass
  // unnoticed.
  ASSERT_NE(z1[0], 0.0);

  // The second configure replaces the coefficients in the existing biquad. Rebuilding the biquad
  // would zero z1 and z2 and cut off the sound that is still ringing.
  ASSERT_TRUE(filter.configure(bandPassAt(2000.0f, 3.0f)));
  EXPECT_EQ(filter.biquad->z1, z1);
  EXPECT_EQ(filter.biquad->z2, z2);
  EXPECT_NE(bitsOf(filter.biquad->coefficients), before);
  EXPECT_EQ(filter.last_controls.frequency, 2000.0f);
}

TEST(AuditionPostFilter, RefusedControlsLeaveTheFilterAsItWas) {
  AuditionPostFilter filter;
  ASSERT_TRUE(filter.configure(bandPassAt(1000.0f, 2.0f)));
  // Gives the state a value other than zero, so a refusal that resets it is caught.
  filter.biquad->process_sample(0, 1.0);
  const CoefficientBits coefficients = bitsOf(filter.biquad->coefficients);
  const auto z1 = filter.biquad->z1;

  // The cases cover an unsupported type, a value outside the enumeration, and zero, negative,
  // infinite or NaN numbers spread over frequency, q and rate. One filter goes through them in
  // turn, so it must survive each refusal.
  for (const PostFilterControls controls :
       {PostFilterControls{InternalType::Bell, kRate, 1000.0f, 1.0f}, bandPassAt(0.0f),
        bandPassAt(-5.0f), bandPassAt(kInf), bandPassAt(kNaN), bandPassAt(1000.0f, kNaN),
        bandPassAt(1000.0f, 0.0f), bandPassAt(1000.0f, -1.0f),
        PostFilterControls{InternalType::BandPass, 0.0f, 1000.0f, 1.0f},
        PostFilterControls{InternalType::BandPass, kInf, 1000.0f, 1.0f},
        PostFilterControls{InternalType::HighCut24, kNaN, 1000.0f, 1.0f},
        PostFilterControls{static_cast<InternalType>(200), kRate, 1000.0f, 1.0f}}) {
    EXPECT_FALSE(filter.configure(controls));
    EXPECT_EQ(bitsOf(filter.biquad->coefficients), coefficients);
    EXPECT_EQ(filter.biquad->z1, z1);
    EXPECT_TRUE(filter.biquad->valid);
    EXPECT_EQ(filter.last_controls.frequency, 1000.0f);
    // Several refused cases also use 1000 Hz, so the frequency check above cannot tell whether
    // their controls were stored. None of them uses q 2, so this line can.
    EXPECT_EQ(filter.last_controls.q, 2.0f);
  }
}

TEST(ExplicitBiquad, SetCoefficientsRefusesNonFiniteValues) {
  ExplicitBiquad biquad;
  // The order is b0, b1, b2, a1, a2, with the leading denominator coefficient already normalised
  // to 1.
  ASSERT_TRUE(biquad.set_coefficients({0.5, 0.1, 0.2, -0.3, 0.1}));
  biquad.z1 = {0.25, -0.5};
  biquad.z2 = {0.125, 0.75};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bad value sits in a different position in each case, so a check that skips one of the five
  // coefficients fails.
  for (const Coefficients bad : {Coefficients{nan, 0, 0, 0, 0}, Coefficients{0, inf, 0, 0, 0},
                                 Coefficients{0, 0, -inf, 0, 0}, Coefficients{0, 0, 0, nan, 0},
                                 Coefficients{0, 0, 0, 0, inf}}) {
    EXPECT_FALSE(biquad.set_coefficients(bad));
    EXPECT_EQ(biquad.coefficients.b0, 0.5);
    EXPECT_EQ(biquad.coefficients.a2, 0.1);
    EXPECT_TRUE(biquad.valid);
  }
  // An accepted set keeps the state as well; clearing is left to clear_state.
  ASSERT_TRUE(biquad.set_coefficients({1.0, 0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(biquad.z1, (std::array{0.25, -0.5}));
  EXPECT_EQ(biquad.z2, (std::array{0.125, 0.75}));
}

TEST(ExplicitBiquad, RunsTransposedDirectFormPerChannel) {
  ExplicitBiquad biquad;
  ASSERT_TRUE(biquad.set_coefficients({0.5, 0.25, 0.125, -0.5, 0.25}));
  // Impulse response of (0.5 + 0.25 z^-1 + 0.125 z^-2) / (1 - 0.5 z^-1 + 0.25 z^-2).
  const std::array<double, 4> expected{0.5, 0.5, 0.25, 0.0};
  // Worked through with y = b0 x + z1, z1 = b1 x - a1 y + z2, z2 = b2 x - a2 y: the impulse gives
  // y 0.5 and leaves z1 0.5, z2 0. The next outputs are 0.5, 0.25 and 0. The a coefficients are
  // subtracted, so a1 = -0.5 feeds back positively.
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_DOUBLE_EQ(biquad.process_sample(1, n == 0 ? 1.0 : 0.0), expected[n]) << n;
  }
  // Only channel 1 was driven, so the state of channel 0 must still be zero.
  EXPECT_EQ(biquad.z1[0], 0.0);
  EXPECT_EQ(biquad.z2[0], 0.0);
  biquad.clear_state();
  EXPECT_EQ(biquad.z1[1], 0.0);
  EXPECT_EQ(biquad.z2[1], 0.0);
}

TEST(AuditionPostFilter, SilenceAfterSoundNeverLeavesSubnormalValues) {
  // The filter runs outside any flush-to-zero scope: in silence its state must reach exactly 0
  // instead of decaying through the subnormal range (far beyond 1e-308 in double, and its
  // output beyond 1e-38 in float).
  const PostFilterControls cases[] = {bandPassAt(1000.0f), bandPassAt(200.0f, 2.0f),
                                      {InternalType::LowCut24, kRate, 80.0f, 0.707f},
                                      {InternalType::HighCut24, kRate, 10000.0f, 0.707f}};
  for (const PostFilterControls& controls : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(controls.type) << " at "
                                    << controls.frequency << " Hz");
    AuditionPostFilter filter;
    ASSERT_TRUE(filter.configure(controls));
    ExplicitBiquad& biquad = *filter.biquad;
    // Checks the value both as double and narrowed to float, because a normal double such as 1e-40
    // is already subnormal as a float.
    const auto subnormal = [](double v) {
      return std::fpclassify(v) == FP_SUBNORMAL ||
             std::fpclassify(static_cast<float>(v)) == FP_SUBNORMAL;
    };
    int subnormals = 0;
    // 64 samples of sound are followed by more than eight seconds of silence at 48 kHz, time for
    // the state to decay to nothing.
    for (int n = 0; n < 400000; ++n) {
      const double x = n < 64 ? std::sin(0.05 * n) : 0.0;
      const double y = biquad.process_sample(0, x);
      // Counting instead of asserting inside the loop gives one failure per case rather than
      // thousands.
      if (subnormal(y) || subnormal(biquad.z1[0]) || subnormal(biquad.z2[0])) ++subnormals;
    }
    EXPECT_EQ(subnormals, 0);
    EXPECT_EQ(biquad.z1[0], 0.0);
    EXPECT_EQ(biquad.z2[0], 0.0);
  }
}

TEST(AuditionPostFilter, ConfigureAndRunAllocateNothing) {
  AuditionPostFilter filter;
  // Counting begins after the filter exists, so it covers the first configuration, a retune to
  // another type and the processing.
  const test::AllocationScope scope;
  ASSERT_TRUE(filter.configure(bandPassAt(1000.0f)));
  ASSERT_TRUE(filter.configure({InternalType::LowCut24, kRate, 80.0f, 0.707f}));
  double sum = 0.0;
  for (int n = 0; n < 64; ++n) {
    sum += filter.biquad->process_sample(static_cast<std::size_t>(n % 2), 1.0);
  }
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace orq::qelm::audition_math
