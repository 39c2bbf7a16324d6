/*
 * Checks how a normalized position becomes a raw value through a NormalizedRange. Two functions
 * are exercised: convert_from_normalized gives the value before step rounding, and
 * map_normalized_to_display_raw gives the value after rounding and clamping. Both return a
 * MappingStatus and write through an output reference. The tests preload that output with a
 * marker, so a write on a failed display mapping is noticed. The first test covers the failures
 * and the callback route, the other two cover the arithmetic.
 */
#include "parameters/normalized_range.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace orq::qelm {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// A finite marker that equals no expected result here, so finding it afterwards means the output
// was not written.
constexpr float kUntouched = -12345.0f;

// The fields not set here keep the defaults of NormalizedRange, and tests that need a skew or a
// callback change the returned copy. A step of 0 means no rounding.
NormalizedRange linear(float minimum, float maximum, float step = 0.0f) {
  NormalizedRange range;
  range.minimum = minimum;
  range.maximum = maximum;
  range.step = step;
  return range;
}

bool failing_callback(const void*, float, float, float, float&) { return false; }
// Reports success with an unusable value, so the mapping has to check the result itself and not
// just the returned flag.
bool infinite_callback(const void*, float, float, float, float& raw) {
  raw = kInf;
  return true;
}
// Reads its result from the context: shows that the bound context reaches the callback.
bool context_callback(const void* context, float, float, float, float& raw) {
  raw = *static_cast<const float*>(context);
  return true;
}

// Each row disturbs one thing in an otherwise usable range, so the status can be traced to a
// single cause. The last row is the one that succeeds.
TEST(NormalizedRange, ReportsEachFailureWithItsStatusAndLeavesTheOutputAlone) {
  const float forty_two = 42.0f;
  struct Case {
    const char* name;
    NormalizedRange range;
    float normalized;
    MappingStatus status;
  };
  std::vector<Case> cases;
  cases.push_back({"input NaN", linear(0, 1), kNaN, MappingStatus::InputNotFinite});
  cases.push_back({"input infinite", linear(0, 1), kInf, MappingStatus::InputNotFinite});
  cases.push_back({"minimum infinite", linear(-kInf, 1), 0.5f, MappingStatus::RangeInvalid});
  cases.push_back({"maximum NaN", linear(0, kNaN), 0.5f, MappingStatus::RangeInvalid});
  cases.push_back({"step NaN", linear(0, 1, kNaN), 0.5f, MappingStatus::RangeInvalid});
  Case zero_skew{"skew zero", linear(0, 1), 0.5f, MappingStatus::RangeInvalid};
  zero_skew.range.skew = 0.0f;
  cases.push_back(zero_skew);
  Case negative_skew{"skew negative", linear(0, 1), 0.5f, MappingStatus::RangeInvalid};
  negative_skew.range.skew = -2.0f;
  cases.push_back(negative_skew);
  Case no_callback{"callback missing", linear(0, 1), 0.5f, MappingStatus::CallbackMissing};
  // Only the flag is set and the pointer keeps its default. Asking for a callback without
  // supplying one is an error, not a reason to fall back to linear mapping.
  no_callback.range.uses_callback = true;
  cases.push_back(no_callback);
  Case no_display{"display callback missing", linear(0, 1), 0.5f,
                  MappingStatus::DisplayCallbackMissing};
  no_display.range.uses_display_callback = true;
  cases.push_back(no_display);
  Case failing{"callback fails", linear(0, 1), 0.5f, MappingStatus::CallbackFailed};
  failing.range.uses_callback = true;
  failing.range.callback = &failing_callback;
  cases.push_back(failing);
  Case infinite{"callback result infinite", linear(0, 1), 0.5f, MappingStatus::ResultNotFinite};
  infinite.range.uses_callback = true;
  infinite.range.callback = &infinite_callback;
  cases.push_back(infinite);
  const float huge = std::numeric_limits<float>::max();
  // Both bounds are finite, but max - (-max) is twice the largest float and overflows to infinity.
  // The failure therefore belongs to the result, not to the range.
  cases.push_back({"span overflows", linear(-huge, huge), 1.0f, MappingStatus::ResultNotFinite});
  Case good{"bound context", linear(0, 100), 0.5f, MappingStatus::Ok};
  good.range.uses_callback = true;
  good.range.callback = &context_callback;
  // Linear mapping of 0.5 on 0 to 100 would give 50, so 42 can only come from this context. The
  // pointed-to float must live until the mapping call has returned.
  good.range.context = &forty_two;
  cases.push_back(good);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float out = kUntouched;
    EXPECT_EQ(map_normalized_to_display_raw(c.range, c.normalized, out), c.status);
    EXPECT_EQ(out, c.status == MappingStatus::Ok ? forty_two : kUntouched);
  }
}

TEST(NormalizedRange, InterpolatesStepsAndClampsToTheBounds) {
  // Rounding works on the distance from the minimum. For 0 to 2 with step 1, 0.25 converts to 0.5
  // and maps to 1, while 0.24 converts to 0.48 and maps to 0. On 0 to 1.5 the top value would
  // round to 2, beyond the maximum, so it is clamped back to 1.5.
  const struct {
    const char* name;
    NormalizedRange range;
    float normalized;
    float converted;  // convert_from_normalized
    float mapped;     // map_normalized_to_display_raw
  } cases[] = {
      {"linear", linear(-18, 18), 0.25f, -9.0f, -9.0f},
      {"input above one is clamped", linear(-18, 18), 3.0f, 18.0f, 18.0f},
      {"input below zero is clamped", linear(-18, 18), -3.0f, -18.0f, -18.0f},
      {"half a step rounds up", linear(0, 2, 1), 0.25f, 0.5f, 1.0f},
      {"just below half a step rounds down", linear(0, 2, 1), 0.24f, 0.48f, 0.0f},
      {"steps count from the minimum", linear(-1, 5, 1), 0.5f, 2.0f, 2.0f},
      {"step rounding is clamped to the top", linear(0, 1.5f, 1), 1.0f, 1.5f, 1.5f},
      {"empty range stays at its minimum", linear(3, 3), 0.7f, 3.0f, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float converted = kUntouched;
    float mapped = kUntouched;
    ASSERT_EQ(convert_from_normalized(c.range, c.normalized, converted), MappingStatus::Ok);
    ASSERT_EQ(map_normalized_to_display_raw(c.range, c.normalized, mapped), MappingStatus::Ok);
    EXPECT_FLOAT_EQ(converted, c.converted);
    EXPECT_FLOAT_EQ(mapped, c.mapped);
  }
}

TEST(NormalizedRange, SkewBendsThePositionAroundTheStartOrTheCentre) {
  NormalizedRange skewed = linear(0, 100);
  // 0.25 ^ (1/2) = 0.5, which is 50 on 0 to 100. The end at 0 does not move.
  skewed.skew = 2.0f;  // position ^ (1/2)
  float out = kUntouched;
  ASSERT_EQ(convert_from_normalized(skewed, 0.25f, out), MappingStatus::Ok);
  EXPECT_FLOAT_EQ(out, 50.0f);
  ASSERT_EQ(convert_from_normalized(skewed, 0.0f, out), MappingStatus::Ok);
  EXPECT_FLOAT_EQ(out, 0.0f);

  // The bend now applies to the distance from the centre: 0.625 lies 0.25 of the way from the
  // centre to the top, the root makes that 0.5, and the result is 75. 0.375 mirrors it to 25, and
  // the centre itself stays at 50.
  skewed.symmetric = true;  // the same bend on both sides of the centre
  ASSERT_EQ(convert_from_normalized(skewed, 0.625f, out), MappingStatus::Ok);
  EXPECT_FLOAT_EQ(out, 75.0f);
  ASSERT_EQ(convert_from_normalized(skewed, 0.375f, out), MappingStatus::Ok);
  EXPECT_FLOAT_EQ(out, 25.0f);
  ASSERT_EQ(convert_from_normalized(skewed, 0.5f, out), MappingStatus::Ok);
  EXPECT_FLOAT_EQ(out, 50.0f);
}

}  // namespace
}  // namespace orq::qelm
