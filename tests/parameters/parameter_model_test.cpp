/*
 * Checks the store that holds one raw value for each parameter and offers it as raw or normalized.
 * Writes go through setRaw, which takes only exact valid values, through setNormalized, which maps
 * and snaps a host position, or through replaceRaw, which swaps the whole state. Reading a
 * normalized value derives it from the stored raw one. Refused writes must leave the state as it
 * was, which the tests check by comparing whole snapshots.
 */
#include "parameters/parameter_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "parameters/value_mapping.h"

namespace orq::qelm {
namespace {

using P = ParameterIndex;

// Three kinds of scale: Oversample has whole steps from 0 to 2, Depth is linear from -18 to 18,
// and Band1Freq is logarithmic from 20 to 20000.
constexpr std::size_t kOversample = to_index(P::Oversample);
constexpr std::size_t kDepth = to_index(P::Depth);
constexpr std::size_t kBand1Freq = to_index(P::Band1Freq);

TEST(ParameterModel, StartsWithTheFactoryValues) {
  const ParameterModel model;
  EXPECT_EQ(model.snapshot(), factory_raw_state());
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(parameter_descriptor(index).title);
    EXPECT_EQ(model.getRaw(index), parameter_descriptor(index).defaultRaw);
    // The model answers in double while the table holds a float, so the comparison is made at
    // float precision.
    EXPECT_EQ(static_cast<float>(model.getNormalized(index)),
              parameter_descriptor(index).defaultNormalized);
  }
}

TEST(ParameterModel, UnknownIndicesReadAsZeroAndRefuseWrites) {
  ParameterModel model;
  // 57 is the first index past the table, and the largest size_t would expose index arithmetic
  // that wraps.
  for (const std::size_t index : {std::size_t{57}, std::numeric_limits<std::size_t>::max()}) {
    EXPECT_EQ(model.getRaw(index), 0.0f);
    EXPECT_EQ(model.getNormalized(index), 0.0);
    EXPECT_FALSE(model.setRaw(index, 0.0f));
    EXPECT_FALSE(model.setNormalized(index, 0.0));
  }
  EXPECT_EQ(model.snapshot(), factory_raw_state());
}

TEST(ParameterModel, SetRawStoresOnlyValidValues) {
  ParameterModel model;
  // 1.5 lies between two steps and 3 lies above the maximum. Unlike setNormalized, a raw write is
  // not snapped or clamped into place.
  EXPECT_FALSE(model.setRaw(kOversample, 1.5f));
  EXPECT_FALSE(model.setRaw(kOversample, 3.0f));
  EXPECT_FALSE(model.setRaw(kDepth, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(model.setRaw(kDepth, 19.0f));
  EXPECT_EQ(model.snapshot(), factory_raw_state());
  EXPECT_TRUE(model.setRaw(kOversample, 2.0f));
  EXPECT_EQ(model.getRaw(kOversample), 2.0f);
  EXPECT_EQ(model.getNormalized(kOversample), 1.0);
  EXPECT_TRUE(model.setRaw(kBand1Freq, 5000.0f));
  // log(5000 / 20) / log(20000 / 20) = 5.5215 / 6.9078, about 0.7993.
  EXPECT_NEAR(model.getNormalized(kBand1Freq), 0.79931337, 1e-7);
}

TEST(ParameterModel, SetNormalizedSnapsToStepsAndIgnoresSubFloatChanges) {
  ParameterModel model;
  EXPECT_TRUE(model.setNormalized(kOversample, 0.5));
  EXPECT_EQ(model.getRaw(kOversample), 1.0f);
  EXPECT_TRUE(model.setNormalized(kOversample, 0.6));  // 0.6 * 2 + 0.5 floors to 1
  EXPECT_EQ(model.getRaw(kOversample), 1.0f);
  // The position read back belongs to the stored step, 1 out of 2, and not to the 0.6 that was
  // set.
  EXPECT_EQ(model.getNormalized(kOversample), 0.5);

  // -18 + 0.75 * 36 = 9.
  EXPECT_TRUE(model.setNormalized(kDepth, 0.75));
  EXPECT_EQ(model.getRaw(kDepth), 9.0f);
  // The same host value below float precision leaves the stored value alone.
  EXPECT_TRUE(model.setNormalized(kDepth, 0.75 + 1e-12));
  EXPECT_EQ(model.getRaw(kDepth), 9.0f);

  // Halfway on a logarithmic scale is the geometric mean, sqrt(20 * 20000) = 632.4555.
  EXPECT_TRUE(model.setNormalized(kBand1Freq, 0.5));
  EXPECT_NEAR(model.getRaw(kBand1Freq), 632.4555f, 0.01f);
}

// A host echoing back the normalized value it was given must not move a continuous value: mapped
// afresh, 1000 Hz would come back as 1000.0004 Hz.
TEST(ParameterModel, EchoedHostValueKeepsTheStoredRawValue) {
  ParameterModel model;
  ASSERT_TRUE(model.setRaw(kBand1Freq, 1000.0f));
  const double echoed = model.getNormalized(kBand1Freq);
  float remapped = 0.0f;
  ASSERT_TRUE(normalized_to_raw(kBand1Freq, echoed, remapped));
  // Makes sure the case is a real one: if the plain mapping returned exactly 1000, the check below
  // would pass even without the echo rule.
  ASSERT_NE(remapped, 1000.0f);
  EXPECT_TRUE(model.setNormalized(kBand1Freq, echoed));
  EXPECT_EQ(model.getRaw(kBand1Freq), 1000.0f);
}

TEST(ParameterModel, SetNormalizedRefusesValuesOutsideTheUnitRange) {
  ParameterModel model;
  ASSERT_TRUE(model.setRaw(kDepth, 5.0f));
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(index);
    // These are refused, not clamped, even at 1e-7 above one. The range conversion behaves
    // differently and clamps finite input.
    for (const double normalized : {1.0000001, -0.1, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity()}) {
      EXPECT_FALSE(model.setNormalized(index, normalized));
    }
  }
  RawState expected = factory_raw_state();
  expected[kDepth] = 5.0f;
  EXPECT_EQ(model.snapshot(), expected);
}

TEST(ParameterModel, NegativeZeroStoresTheMinimum) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(parameter_descriptor(index).title);
    ParameterModel model;
    // Moving to the maximum first means the minimum has to be written by the next call, even for a
    // parameter whose factory value is already its minimum. -0.0 compares equal to 0, so it counts
    // as inside the unit range.
    ASSERT_TRUE(model.setNormalized(index, 1.0));
    ASSERT_TRUE(model.setNormalized(index, -0.0));
    EXPECT_EQ(model.getRaw(index), parameter_descriptor(index).minimum);
  }
}

TEST(ParameterModel, ReplaceRawTakesAllValuesOrNone) {
  ParameterModel model;
  ASSERT_TRUE(model.setRaw(kDepth, -7.0f));
  const RawState before = model.snapshot();

  RawState invalid = factory_raw_state();
  invalid[to_index(P::HostBypass)] = 2.0f;  // the last element, after 56 valid ones
  // The whole array has to be checked before the first element is stored. Checking while copying
  // would already have stored 56 values when the bad one is reached.
  EXPECT_FALSE(model.replaceRaw(invalid));
  EXPECT_EQ(model.snapshot(), before);
  invalid = factory_raw_state();
  invalid[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(model.replaceRaw(invalid));
  EXPECT_EQ(model.snapshot(), before);

  RawState other = factory_raw_state();
  other[kOversample] = 2.0f;
  other[to_index(P::SelectedBand)] = 4.0f;
  other[kBand1Freq] = 20.0f;
  EXPECT_TRUE(model.replaceRaw(other));
  EXPECT_EQ(model.snapshot(), other);
}

}  // namespace
}  // namespace orq::qelm
