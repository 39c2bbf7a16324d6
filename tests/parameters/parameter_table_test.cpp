/*
 * Checks the fixed table that describes the 57 parameters, and the lookups and validity rules
 * built on it. An index leads to a descriptor, a host id leads back to an index, and the node
 * table groups indices by filter node. valid_raw_value judges one value against its descriptor,
 * and valid_raw_state does so for a full state. Several tests compare two sources that must agree,
 * then pin some literal values so that both cannot drift together.
 */
#include "parameters/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "parameters/node_parameters.h"

namespace orq::qelm {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Returning a string_view makes the comparisons look at the text and not at pointers. An index
// past the table gives the empty title of the invalid record.
std::string_view title(std::size_t index) { return parameter_descriptor(index).title; }

// EXPECT_STREQ treats a null pointer as different from "", so the invalid record must carry real
// empty strings that callers can read.
void expect_invalid_record(const ParameterDescriptor& d) {
  EXPECT_EQ(d.id, 0xFFFFFFFFu);
  EXPECT_STREQ(d.title, "");
  EXPECT_STREQ(d.units, "");
  EXPECT_EQ(d.stepCount, 0);
  EXPECT_EQ(d.flags, 0);
  EXPECT_EQ(d.minimum, 0.0f);
  EXPECT_EQ(d.maximum, 0.0f);
  EXPECT_EQ(d.step, 0.0f);
  EXPECT_EQ(d.defaultRaw, 0.0f);
  EXPECT_EQ(d.defaultNormalized, 0.0f);
}

TEST(ParameterTable, IndicesBeyondTheTableGiveTheInvalidRecord) {
  // Covers the first index past the end, its neighbour, a distant one and the largest possible
  // value, which must all lead to the same content.
  for (const std::size_t index : {std::size_t{57}, std::size_t{58}, std::size_t{1000},
                                  std::numeric_limits<std::size_t>::max()}) {
    SCOPED_TRACE(index);
    expect_invalid_record(parameter_descriptor(index));
  }
  // The invalid record follows the 57 contiguous ones.
  expect_invalid_record(*(parameter_descriptors().data() + kParameterCount));
}

TEST(ParameterTable, RecordsAreInIndexOrderWithHostIds) {
  const auto table = parameter_descriptors();
  ASSERT_EQ(table.size(), 57u);
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(index);
    // Comparing addresses shows that the lookup returns the table's own record and not a copy.
    EXPECT_EQ(&parameter_descriptor(index), &table[index]);
    // Ids run from 1000 to 1056 without gaps, so index and id differ by a constant.
    EXPECT_EQ(table[index].id, 1000u + index);
    ASSERT_NE(table[index].title, nullptr);
    ASSERT_NE(table[index].units, nullptr);
    EXPECT_FALSE(std::string_view(table[index].title).empty());
    EXPECT_LT(table[index].minimum, table[index].maximum);
  }
  // The loop above would still pass if titles were swapped between records. These literals tie
  // enum names to their titles at both ends of the table and in between.
  EXPECT_EQ(title(to_index(ParameterIndex::BandSoloOn)), "Band Solo On");
  EXPECT_EQ(title(to_index(ParameterIndex::Oversample)), "Oversample");
  EXPECT_EQ(title(to_index(ParameterIndex::InputTrim)), "Input Trim");
  EXPECT_EQ(title(to_index(ParameterIndex::HostBypass)), "Host Bypass");
}

TEST(ParameterTable, HostIdsMapBackToIndices) {
  // Besides both ends, 1000 and 1056, this tries the ids just outside them. 999 is the delicate
  // one, since subtracting 1000 from it in unsigned arithmetic wraps to a huge number. 0xFFFFFFFF
  // is the id of the invalid record and must not lead to an index either.
  const struct {
    std::uint32_t id;
    std::size_t index;
  } cases[] = {{1000, 0}, {1056, 56}, {1043, 43}, {999, kNoParameter}, {1057, kNoParameter},
               {0, kNoParameter}, {0xFFFFFFFF, kNoParameter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(parameter_index_from_id(c.id), c.index);
  }
}

TEST(ParameterTable, IntegralSetIsExactlyTheParametersWithUnitStep) {
  std::size_t integral = 0;
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    // The integral set and the step column state the same fact twice, so a change to one needs the
    // same change in the other.
    EXPECT_EQ(is_integral_parameter(index), d.step == 1.0f);
    EXPECT_TRUE(d.step == 0.0f || d.step == 1.0f);
    if (is_integral_parameter(index)) {
      ++integral;
      // Every discrete value is one host step, except "Selected Band", which is continuous
      // toward the host.
      const auto values = static_cast<std::int32_t>(d.maximum - d.minimum);
      // Oversample runs from 0 to 2 and so has 2 host steps. Selected Band spans 6, from -1 to 5,
      // yet reports 0.
      EXPECT_EQ(d.stepCount, index == to_index(ParameterIndex::SelectedBand) ? 0 : values);
    } else {
      EXPECT_EQ(d.stepCount, 0);
    }
  }
  // The loop only proves that the two sources agree. The count catches a parameter that changes
  // kind in both at once.
  EXPECT_EQ(integral, 25u);
  EXPECT_FALSE(is_integral_parameter(57));
}

TEST(ParameterTable, FlagsMarkAutomationAndTheHostBypassOnly) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    const std::int32_t flags = parameter_descriptor(index).flags;
    // The five parameters that share the first branch are hidden from automation. Everything not
    // listed falls to the default and must be automatable, so a new parameter without automation
    // needs a case here.
    switch (static_cast<ParameterIndex>(index)) {
      case ParameterIndex::BandSoloOn:
      case ParameterIndex::SelectedBand:
      case ParameterIndex::SidechainSoloOn:
      case ParameterIndex::OfflineOversample:
      case ParameterIndex::OfflineResolution:
        EXPECT_EQ(flags, 0);
        break;
      case ParameterIndex::HostBypass:
        // 0x10001 joins two VST 3 flags: kCanAutomate in bit 0 and kIsBypass in bit 16. The
        // separate Bypass parameter falls to the default and carries only the first.
        EXPECT_EQ(flags, 0x10001);
        break;
      default:
        EXPECT_EQ(flags, 1);
    }
  }
}

TEST(ParameterTable, UnitsBelongToFrequenciesLevelsAndPercentages) {
  int hertz = 0;
  int decibels = 0;
  int percent = 0;
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    const std::string_view units = parameter_descriptor(index).units;
    // Each comparison adds 0 or 1 to its counter.
    hertz += units == "Hz";
    decibels += units == "dB";
    percent += units == "%";
    EXPECT_TRUE(units.empty() || units == "Hz" || units == "dB" || units == "%") << units;
  }
  // Together 14 parameters have a unit, so the other 43 must have an empty string.
  EXPECT_EQ(hertz, 6);
  EXPECT_EQ(decibels, 6);
  EXPECT_EQ(percent, 2);
}

TEST(ParameterTable, NodeTableNamesTheParametersOfEachNode) {
  const std::string_view names[kNodeCount] = {"Low Cut", "Band1", "Band2",
                                              "Band3", "Band4", "High Cut"};
  for (std::size_t node = 0; node < kNodeCount; ++node) {
    SCOPED_TRACE(names[node]);
    const NodeParameters& p = kNodeParameters[node];
    const std::string prefix(names[node]);
    EXPECT_EQ(title(p.on), prefix + " On");
    EXPECT_EQ(title(p.frequency), prefix + " Freq");
    EXPECT_EQ(title(p.q), prefix + " Q");
    EXPECT_EQ(title(p.balance), prefix + " Balance");
    // The first and last nodes are the cuts. They have no sensitivity, and their shape index
    // refers to a slope where the bands have a mode.
    const bool cut = node == 0 || node == kNodeCount - 1;
    if (cut) {
      EXPECT_EQ(p.sensitivity, kNoParameter);
      EXPECT_EQ(title(p.shape), prefix + " Slope");
    } else {
      EXPECT_EQ(title(p.sensitivity), prefix + " Sens");
      EXPECT_EQ(title(p.shape), prefix + " Mode");
      // Each band owns a block of six consecutive parameters starting at index 14, so the four On
      // switches sit at 14, 20, 26 and 32.
      EXPECT_EQ(p.on, 14 + 6 * (node - 1));
    }
  }
}

TEST(ParameterTable, FactoryStateHoldsTheDefaultsAndIsValid) {
  const RawState factory = factory_raw_state();
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    EXPECT_EQ(factory[index], parameter_descriptor(index).defaultRaw);
    EXPECT_TRUE(valid_raw_value(index, factory[index]));
  }
  EXPECT_TRUE(valid_raw_state(factory));
  // The loop compares the factory state only with the table it should match, so a wrong default in
  // the table would go unnoticed. These literals pin three of them.
  EXPECT_EQ(factory[to_index(ParameterIndex::SelectedBand)], -1.0f);
  EXPECT_EQ(factory[to_index(ParameterIndex::LowCutFreq)], 450.0f);
  EXPECT_EQ(factory[to_index(ParameterIndex::OfflineResolution)], 4.0f);
}

TEST(ValidRawValue, RefusesNonFiniteValuesAndUnknownIndices) {
  // The loop deliberately runs one past the last parameter, so non-finite values are refused for
  // an unknown index too.
  for (std::size_t index = 0; index <= kParameterCount; ++index) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(valid_raw_value(index, kNaN));
    EXPECT_FALSE(valid_raw_value(index, kInf));
    EXPECT_FALSE(valid_raw_value(index, -kInf));
  }
  EXPECT_FALSE(valid_raw_value(57, 0.0f));
  EXPECT_FALSE(valid_raw_value(std::numeric_limits<std::size_t>::max(), 0.0f));
}

TEST(ValidRawValue, AcceptsInclusiveBoundsAndWholeStepsOnly) {
  using P = ParameterIndex;
  // Bounds are inclusive and have no tolerance: 0.707f passes for Low Cut Q and the next float
  // below it fails. Stepped parameters also refuse values inside the bounds but between steps,
  // such as -0.5 for Selected Band. -0.0 equals 0 and so meets the minimum of Trim.
  const struct {
    P parameter;
    float value;
    bool valid;
  } cases[] = {
      {P::LowCutQ, 0.707f, true},
      {P::LowCutQ, std::nextafter(0.707f, 0.0f), false},
      {P::HighCutQ, 0.707f, true},
      {P::HighCutQ, 0.7f, false},
      {P::HighCutQ, 10.0f, true},
      {P::Depth, -18.0f, true},
      {P::Depth, 18.0f, true},
      {P::Depth, std::nextafter(18.0f, 19.0f), false},
      {P::InputTrim, -24.0f, true},
      {P::InputTrim, 24.0f, true},
      {P::Trim, -0.5f, false},
      {P::Trim, 0.0f, true},
      {P::Trim, -0.0f, true},
      {P::SelectedBand, -1.0f, true},
      {P::SelectedBand, 0.0f, true},
      {P::SelectedBand, 5.0f, true},
      {P::SelectedBand, -0.5f, false},
      {P::SelectedBand, 5.5f, false},
      {P::SelectedBand, 6.0f, false},
      {P::Oversample, 2.0f, true},
      {P::Oversample, 2.5f, false},
      {P::Oversample, 3.0f, false},
      {P::Bypass, 0.5f, false},
      {P::HostBypass, 1.0f, true},
      {P::Band1Mode, 5.0f, true},
      {P::Band1Mode, 4.999f, false},
      {P::Band1Freq, 20.0f, true},
      {P::Band1Freq, 19.99f, false},
      {P::Band1Freq, 20000.0f, true},
      {P::Band1Freq, 1234.567f, true},
      {P::Band1Q, 0.1f, true},
      {P::Mix, 100.0f, true},
      {P::Mix, 100.1f, false},
  };
  for (const auto& c : cases) {
    // Several rows share a parameter, so the trace needs the value as well to identify the failing
    // one.
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)) << " " << c.value);
    EXPECT_EQ(valid_raw_value(to_index(c.parameter), c.value), c.valid);
  }
}

TEST(ValidRawState, FailsOnAnySingleInvalidElement) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    // Starting from a fresh valid state each time leaves exactly one bad element, so a check that
    // skips an index fails at that index.
    RawState state = factory_raw_state();
    // For stepped parameters this is still a whole number, so it is the upper bound and not the
    // step rule that refuses it.
    state[index] = d.maximum + 1.0f;
    EXPECT_FALSE(valid_raw_state(state));
    state[index] = kNaN;
    EXPECT_FALSE(valid_raw_state(state));
    if (is_integral_parameter(index)) {
      // Half a step above the minimum is inside the bounds, so only the step rule can refuse it.
      // Continuous parameters are left out because the same value may be valid there, such as
      // -17.5 for Depth.
      state[index] = d.minimum + 0.5f;
      EXPECT_FALSE(valid_raw_state(state));
    }
  }
}

}  // namespace
}  // namespace orq::qelm
