/*
 * Checks the conversion between the host's 0 to 1 scale and raw parameter values in both
 * directions, then the tables and callbacks that describe the logarithmic ranges. Single points
 * come first, with exact results where the arithmetic allows it, followed by input that must be
 * refused. Sweeps over the parameters then show that the two directions agree with each other and
 * with the descriptor table. Refused calls must not write their output, which the tests detect by
 * presetting it.
 */
#include "parameters/value_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "parameters/captured_ranges.h"
#include "parameters/normalized_range.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {
namespace {

using P = ParameterIndex;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kUntouched = -12345.0f;
// 0x1FFFFFF * 2^-26 = 0.49999998509...: from here on a value rounds to the float 0.5.
const double kHostBypassThreshold = 33554431.0 / 67108864.0;

const char* title(std::size_t index) { return parameter_descriptor(index).title; }

// Listed by hand instead of being read from the range tables, so that those tables can be checked
// against it. A parameter that becomes logarithmic has to be added here, and the total of 12 in
// the captured range test has to follow.
bool is_logarithmic(std::size_t index) {
  switch (static_cast<P>(index)) {
    case P::LowCutQ:
    case P::LowCutFreq:
    case P::Band1Freq:
    case P::Band1Q:
    case P::Band2Freq:
    case P::Band2Q:
    case P::Band3Freq:
    case P::Band3Q:
    case P::Band4Freq:
    case P::Band4Q:
    case P::HighCutQ:
    case P::HighCutFreq:
      return true;
    default:
      return false;
  }
}

TEST(NormalizedToRaw, LandsOnTheNearestStepOrTheLinearPoint) {
  // Stepped parameters scale first and then round to a step: Band1Mode spans 5 steps, so 0.29
  // gives 1.45 and lands on 1, while 0.31 gives 1.55 and lands on 2. SelectedBand runs from -1 to
  // 5, so 0.5 gives -1 + 3 = 2. Linear ones keep the point itself: Depth at 0.5 is -18 + 18 = 0.
  const struct {
    P parameter;
    double normalized;
    float raw;
  } cases[] = {
      {P::Oversample, 0.25, 1.0f},  // 0.5 of a step rounds up
      {P::Oversample, 0.24, 0.0f},
      {P::Oversample, 0.75, 2.0f},
      {P::Oversample, 1.0, 2.0f},
      {P::Band1Mode, 0.2, 1.0f},
      {P::Band1Mode, 0.29, 1.0f},
      {P::Band1Mode, 0.31, 2.0f},
      {P::SelectedBand, 0.0, -1.0f},
      {P::SelectedBand, 1.0, 5.0f},
      {P::SelectedBand, 0.5, 2.0f},
      {P::OfflineResolution, 0.9, 4.0f},
      {P::Bypass, 0.5, 1.0f},
      {P::Bypass, 0.49, 0.0f},
      {P::Depth, 0.5, 0.0f},
      {P::Depth, 1.0, 18.0f},
      {P::Depth, 0.0, -18.0f},
      {P::Mix, 0.25, 25.0f},
      {P::InputTrim, 0.75, 12.0f},
      {P::LowCutBalance, 0.3, 0.3f},
      {P::HostBypass, kHostBypassThreshold, 1.0f},
      {P::HostBypass, std::nextafter(kHostBypassThreshold, 0.0), 0.0f},
      {P::HostBypass, 0.4999999, 0.0f},
      {P::HostBypass, 1.0, 1.0f},
      {P::HostBypass, 0.0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)) << " " << c.normalized);
    float raw = kUntouched;
    ASSERT_TRUE(normalized_to_raw(to_index(c.parameter), c.normalized, raw));
    // Compared without tolerance, so the linear results must hit the nearest float too, such as
    // 0.3f for 0.3.
    EXPECT_EQ(raw, c.raw);
  }
}

// Equal moves of the normalized value multiply the raw value by equal factors, so the middle is
// the geometric mean of the bounds. Results that pass through logarithms get a tolerance; those
// clamped onto a bound are compared exactly.
TEST(NormalizedToRaw, FrequenciesAndQsMoveOnALogarithmicScale) {
  float raw = 0.0f;
  ASSERT_TRUE(normalized_to_raw(to_index(P::Band1Freq), 0.5, raw));
  EXPECT_NEAR(raw, 632.4555f, 0.01f);  // 20 * 1000^0.5
  ASSERT_TRUE(normalized_to_raw(to_index(P::Band3Q), 0.5, raw));
  EXPECT_NEAR(raw, 1.0f, 1e-5f);  // 0.1 * 100^0.5
  ASSERT_TRUE(normalized_to_raw(to_index(P::HighCutQ), 0.0, raw));
  EXPECT_EQ(raw, 0.707f);  // a result just below the minimum is clamped onto it
  ASSERT_TRUE(normalized_to_raw(to_index(P::LowCutFreq), 0.0, raw));
  EXPECT_EQ(raw, 20.0f);
  // The stored logarithmic constants put the top a few float steps short of 20000: the clamp
  // only bounds from above.
  ASSERT_TRUE(normalized_to_raw(to_index(P::Band1Freq), 1.0, raw));
  EXPECT_LE(raw, 20000.0f);
  EXPECT_NEAR(raw, 20000.0f, 0.02f);
  ASSERT_TRUE(normalized_to_raw(to_index(P::LowCutQ), 1.0, raw));
  EXPECT_NEAR(raw, 10.0f, 1e-5f);
}

TEST(NormalizedToRaw, RefusesValuesOutsideTheUnitRangeForEveryIndex) {
  // Runs one past the last parameter on purpose: an index that does not exist must be refused as
  // well.
  for (std::size_t index = 0; index <= kParameterCount; ++index) {
    SCOPED_TRACE(index);
    // As a float, -1e-300 would turn into negative zero, which is accepted, so the range has to be
    // tested on the double before it is narrowed.
    for (const double normalized : {1.0000001, -0.1, -1e-300, kNaN, kInf, -kInf, 2.0}) {
      float raw = kUntouched;
      EXPECT_FALSE(normalized_to_raw(index, normalized, raw)) << normalized;
      EXPECT_EQ(raw, kUntouched);
    }
  }
}

TEST(NormalizedToRaw, ZeroAndNegativeZeroGiveTheMinimumOfEveryParameter) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    // Negative zero is not less than zero, so it counts as inside the unit range, unlike the tiny
    // negative value in the test above.
    for (const double zero : {0.0, -0.0}) {
      float raw = kUntouched;
      ASSERT_TRUE(normalized_to_raw(index, zero, raw));
      // Exact for the logarithmic parameters too, whose computed value may need the clamp to reach
      // the minimum. Both zeros compare equal here, so the sign of a zero result is not checked.
      EXPECT_EQ(raw, parameter_descriptor(index).minimum);
    }
  }
  // Zero is a valid position, so only the index can be the reason for this refusal.
  float raw = kUntouched;
  EXPECT_FALSE(normalized_to_raw(kParameterCount, 0.0, raw));
  EXPECT_EQ(raw, kUntouched);
}

TEST(RawToNormalized, MapsValidValuesBackToTheUnitRange) {
  // The expected value for Band1Mode is 0.2f widened to double, because the result carries float
  // precision: 1 / 5 as a float is about 0.200000003 and would not equal the double 0.2.
  const struct {
    P parameter;
    float raw;
    double normalized;
  } cases[] = {
      {P::Oversample, 1.0f, 0.5},
      {P::Band1Mode, 1.0f, static_cast<double>(0.2f)},
      {P::SelectedBand, 2.0f, 0.5},
      {P::SelectedBand, -1.0f, 0.0},
      {P::LowCutQ, 0.707f, 0.0},  // a slightly negative result is clamped
      {P::HighCutQ, 10.0f, 1.0},
      {P::Depth, 0.0f, 0.5},
      {P::Mix, 100.0f, 1.0},
      {P::HostBypass, 1.0f, 1.0},
      {P::HostBypass, 0.0f, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)) << " " << c.raw);
    // Lies outside the unit range, so it cannot be mistaken for a result.
    double normalized = -1.0;
    ASSERT_TRUE(raw_to_normalized(to_index(c.parameter), c.raw, normalized));
    EXPECT_EQ(normalized, c.normalized);
  }
  double normalized = -1.0;
  ASSERT_TRUE(raw_to_normalized(to_index(P::Band1Freq), 1000.0f, normalized));
  // ln(1000 / 20) / ln(20000 / 20) = 3.91202 / 6.90776.
  EXPECT_NEAR(normalized, 0.56632, 1e-5);
  ASSERT_TRUE(raw_to_normalized(to_index(P::Band1Freq), 632.4555f, normalized));
  EXPECT_NEAR(normalized, 0.5, 1e-6);
}

TEST(RawToNormalized, RefusesInvalidRawValues) {
  const struct {
    std::size_t index;
    float raw;
  } cases[] = {
      {to_index(P::Band1Freq), 19.0f},
      {to_index(P::Band1Freq), 20001.0f},
      {to_index(P::Depth), -18.5f},
      {to_index(P::Bypass), 0.5f},
      {to_index(P::HostBypass), 0.5f},
      {to_index(P::Oversample), 1.5f},
      {to_index(P::Mix), std::numeric_limits<float>::quiet_NaN()},
      {to_index(P::Mix), std::numeric_limits<float>::infinity()},
      {kParameterCount, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " " << c.raw);
    double normalized = -1.0;
    EXPECT_FALSE(raw_to_normalized(c.index, c.raw, normalized));
    EXPECT_EQ(normalized, -1.0);
  }
}

TEST(ValueMapping, DefaultNormalizedValuesAgreeWithTheMapping) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    double normalized = -1.0;
    ASSERT_TRUE(raw_to_normalized(index, d.defaultRaw, normalized));
    // The table stores each default in both forms. Changing one without the other fails here,
    // since the two must match exactly once narrowed to float.
    EXPECT_EQ(static_cast<float>(normalized), d.defaultNormalized);
  }
}

// A host value mapped to raw and back lands where the raw value maps again: the two directions
// agree on every parameter, and raw values grow with the normalized value.
TEST(ValueMapping, DirectionsAgreeAndRawGrowsWithNormalized) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    // Lower than any finite value, so the first comparison of each parameter passes.
    float previous = -std::numeric_limits<float>::infinity();
    for (int step = 0; step <= 200; ++step) {
      // Dividing the integer each time avoids a growing rounding error, and the last step is
      // exactly 1.
      const double normalized = step / 200.0;
      float raw = 0.0f;
      ASSERT_TRUE(normalized_to_raw(index, normalized, raw)) << normalized;
      EXPECT_TRUE(valid_raw_value(index, raw));
      // Equality is allowed because a stepped parameter keeps its value over many positions:
      // Oversample stays at 0 up to 0.245 and moves to 1 at 0.25.
      EXPECT_GE(raw, previous) << normalized;
      previous = raw;
      double back = -1.0;
      ASSERT_TRUE(raw_to_normalized(index, raw, back));
      EXPECT_GE(back, 0.0);
      EXPECT_LE(back, 1.0);
      float again = 0.0f;
      ASSERT_TRUE(normalized_to_raw(index, back, again));
      // Steps come back exactly; continuous values within float precision of their scale.
      const ParameterDescriptor& d = parameter_descriptor(index);
      if (d.step > 0.0f) {
        EXPECT_EQ(again, raw) << normalized;
      } else if (is_logarithmic(index)) {
        // The tolerance follows the value, as errors in an exponent scale the result: 0.08 at
        // 20000, but 4e-7 at 0.1.
        EXPECT_NEAR(again, raw, raw * 4e-6f) << normalized;
      } else {
        // Here the error depends on the size of the bounds and not on the value, which may be near
        // zero. For Depth the allowance is 18 * 1e-6.
        EXPECT_NEAR(again, raw, std::fmax(std::fabs(d.minimum), std::fabs(d.maximum)) * 1e-6f)
            << normalized;
      }
      if (!is_logarithmic(index) && index != to_index(P::HostBypass)) {
        // Rounding to a step can move the position by half a step at most. Oversample spans 2, so
        // 0.25 becomes raw 1 and comes back as 0.5, exactly 0.25 away. The formula counts on steps
        // of size 1.
        EXPECT_NEAR(back, normalized,
                    (d.step > 0.0f ? 0.5 / static_cast<double>(d.maximum - d.minimum) : 0.0) + 1e-6);
      }
    }
  }
}

TEST(CapturedRanges, EveryParameterHasARangeMatchingItsDescriptor) {
  int logarithmic = 0;
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    const CapturedParameterRange* range = find_captured_parameter_range(characterization_id(index));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->id, characterization_id(index));
    EXPECT_EQ(range->flags, static_cast<std::uint32_t>(d.flags));
    // This parameter has a record of another kind, from which no bound range can be made, so the
    // comparisons with the descriptor below are skipped.
    if (index == to_index(P::HostBypass)) {
      EXPECT_EQ(range->kind, 0u);
      EXPECT_EQ(range->forward, 3u);
      EXPECT_EQ(range->inverse, 3u);
      EXPECT_EQ(range->display, 3u);
      NormalizedRange bound;
      EXPECT_FALSE(make_bound_captured_range(range->id, bound));
      continue;
    }
    EXPECT_EQ(range->kind, 1u);
    EXPECT_EQ(range->minimum, d.minimum);
    EXPECT_EQ(range->maximum, d.maximum);
    EXPECT_EQ(range->step, d.step);
    EXPECT_EQ(range->skew, 1.0f);
    EXPECT_EQ(range->symmetric, 0u);
    EXPECT_EQ(range->display, 0u);
    // Comparing two conditions checks both ways: a logarithmic parameter must have this mapping,
    // and a parameter of another sort must not.
    EXPECT_EQ(range->forward == 1, is_logarithmic(index));
    EXPECT_EQ(range->inverse == 2, is_logarithmic(index));
    EXPECT_EQ(find_power_payload(range->id) != nullptr, is_logarithmic(index));
    logarithmic += is_logarithmic(index);

    NormalizedRange bound;
    ASSERT_TRUE(make_bound_captured_range(range->id, bound));
    EXPECT_EQ(bound.minimum, d.minimum);
    EXPECT_EQ(bound.maximum, d.maximum);
    EXPECT_EQ(bound.uses_callback, is_logarithmic(index));
  }
  // Catches a parameter missing from both the tables and the list in is_logarithmic, where the
  // comparisons above would still agree.
  EXPECT_EQ(logarithmic, 12);
  EXPECT_EQ(characterization_id(to_index(P::HostBypass)), 0x62797073u);
  // An index past the end gives the id 0 instead of reading beyond the table.
  EXPECT_EQ(characterization_id(kParameterCount), 0u);
  EXPECT_EQ(find_captured_parameter_range(0x12345678), nullptr);
  EXPECT_EQ(find_power_payload(characterization_id(to_index(P::Depth))), nullptr);
  NormalizedRange untouched;
  // Differs from the bounds a successful call would have to set, so a partly filled range would be
  // noticed.
  untouched.minimum = 7.0f;
  EXPECT_FALSE(make_bound_captured_range(0x12345678, untouched));
  EXPECT_EQ(untouched.minimum, 7.0f);
}

// The stored logarithmic constants are the logarithms of their parameter's bounds.
TEST(CapturedRanges, PowerPayloadsHoldTheLogarithmsOfTheirBounds) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    if (!is_logarithmic(index)) {
      continue;
    }
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    const PowerPayload* payload = find_power_payload(characterization_id(index));
    ASSERT_NE(payload, nullptr);
    // For bounds of 20 and 20000 the span is ln 1000 = 6.9078 and the lower logarithm is ln 20 =
    // 2.9957. Computing in double keeps the reference more exact than the stored floats.
    const double span = std::log(static_cast<double>(d.maximum) / static_cast<double>(d.minimum));
    const double low = std::log(static_cast<double>(d.minimum));
    EXPECT_NEAR(payload->forward.log_span, span, 1e-6);
    EXPECT_NEAR(payload->forward.log_minimum, low, 1e-6);
    EXPECT_EQ(payload->forward.exponent, 1.0f);
    EXPECT_NEAR(payload->forward.base, std::exp(1.0), 1e-6);
    // Exact, unlike its neighbours: if the two directions used different offsets, a round trip
    // would shift the value.
    EXPECT_EQ(payload->inverse.log_minimum, payload->forward.log_minimum);
    EXPECT_NEAR(payload->inverse.inverse_log_span, 1.0 / span, 1e-7);
    EXPECT_EQ(payload->inverse.exponent, 1.0f);
  }
}

// Calls the callbacks directly, without the checks of the mapping functions in front, so they have
// to guard their own input. The output is shared by the refused calls, and one comparison after a
// group shows that none of them wrote to it.
TEST(PowerCallbacks, RefuseNonFiniteInputsAndNonPositiveRawValues) {
  const PowerPayload* payload = find_power_payload(characterization_id(to_index(P::Band2Freq)));
  ASSERT_NE(payload, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float out = kUntouched;
  EXPECT_FALSE(forward_power_callback(&payload->forward, 20.0f, 20000.0f, nan, out));
  EXPECT_FALSE(forward_power_callback(nullptr, 20.0f, 20000.0f, 0.5f, out));
  // Zero and negative values have no real logarithm.
  EXPECT_FALSE(inverse_power_callback(&payload->inverse, 20.0f, 20000.0f, 0.0f, out));
  EXPECT_FALSE(inverse_power_callback(&payload->inverse, 20.0f, 20000.0f, -5.0f, out));
  EXPECT_FALSE(inverse_power_callback(&payload->inverse, 20.0f, 20000.0f, nan, out));
  EXPECT_EQ(out, kUntouched);
  // A constant that is not finite must be refused even when the input is in range.
  const ForwardPowerConstants broken{1.0f, nan, 1.0f, 2.0f};
  EXPECT_FALSE(forward_power_callback(&broken, 20.0f, 20000.0f, 0.5f, out));
  // These constants are finite, yet the power they lead to is too large for a float. The result
  // therefore needs a check of its own before it is stored.
  const ForwardPowerConstants overflowing{1.0f, 1000.0f, 0.0f, 10.0f};
  EXPECT_FALSE(forward_power_callback(&overflowing, 20.0f, 20000.0f, 1.0f, out));
  EXPECT_EQ(out, kUntouched);

  // Runs last because it succeeds and overwrites the marker. The upper bound has to map to 1.
  ASSERT_TRUE(inverse_power_callback(&payload->inverse, 20.0f, 20000.0f, 20000.0f, out));
  EXPECT_NEAR(out, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace orq::qelm
