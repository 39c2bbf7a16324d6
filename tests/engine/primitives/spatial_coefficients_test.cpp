// The cross-bin recursion tables: invariants, the shape of the poles and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/primitives/coefficient_design.h"

namespace orq::qelm::primitives {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Designs of a 2048-sample window at 48 kHz.
SpatialDesign designOf(float width, float exponent, float limit) {
  // 1025 is 2048 / 2 + 1. The reference frequency stays at 1 kHz, so the tests vary just the
  // width, the exponent above the reference and the limit.
  return {1025.0f, width, 1000.0f, 48000.0f, exponent, limit};
}

TEST(SpatialCoefficients, EveryTableHasAPassThroughFirstEntryAndStablePoles) {
  // Covers narrow and wide peak and background widths, a zero width, and a fractional bin count at
  // another sample rate.
  const std::vector<SpatialDesign> designs{
      designOf(15.0f, 0.99f, 1600.0f), designOf(1200.0f, 0.0f, 2400.0f),
      designOf(9.0f, 0.5f, 360.0f),    designOf(180.0f, 0.99f, 360.0f),
      designOf(0.0f, 0.3f, 360.0f),    {2048.5f, 800.0f, 1000.0f, 96000.0f, 0.2f, 1600.0f}};
  for (const SpatialDesign& design : designs) {
    // The table length is independent of the design's reference_bins: 1 leaves just the fixed
    // first entry, and 4097 runs far past the 1025 reference bins.
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{2}, std::size_t{1025}, std::size_t{4097}}) {
      // Prefilled with a value that fails the range checks below, so an entry left unwritten is
      // caught.
      std::vector<SpatialCoefficient> table(length, {5.0f, 5.0f});
      ASSERT_TRUE(generate_spatial_coefficients(design, table));
      EXPECT_EQ(table[0].b0, 1.0f);
      EXPECT_EQ(table[0].a1, 0.0f);
      // EXPECT_EQ treats 0 and -0 as equal, so the sign needs its own check: a1 is the negated
      // pole, and a pole of 0 gives -0.
      EXPECT_TRUE(std::signbit(table[0].a1));
      for (std::size_t i = 1; i < length; ++i) {
        // b0 may reach 0 and a1 may reach -1 because the zero-width design has a pole of exactly
        // 1.
        ASSERT_GE(table[i].b0, 0.0f) << "bin " << i;
        ASSERT_LT(table[i].b0, 1.0f) << "bin " << i;
        ASSERT_GE(table[i].a1, -1.0f) << "bin " << i;
        ASSERT_LT(table[i].a1, 0.0f) << "bin " << i;
        // b0 is one minus the pole, so a constant input passes through the recursion with a gain
        // of one.
        ASSERT_NEAR(table[i].b0 - table[i].a1, 1.0f, 1e-7f) << "bin " << i;
        // Averaging widens (the pole grows) towards high frequencies.
        if (i > 1) {
          ASSERT_LE(table[i].a1, table[i - 1].a1) << "bin " << i;
        }
      }
    }
  }
}

TEST(SpatialCoefficients, PolesFollowTheSoftlyCappedWidth) {
  const SpatialDesign design = designOf(15.0f, 0.7f, 1600.0f);
  std::vector<SpatialCoefficient> table(1025);
  ASSERT_TRUE(generate_spatial_coefficients(design, table));
  // Reference frequency 1 kHz sits at bin 1025 * 1000 / 24000.
  const double referenceBin = 1025.0 * 1000.0 / 24000.0;
  // Bins 42 and 43 straddle the reference at 42.7, where the rule for the ratio changes.
  for (const std::size_t bin : {std::size_t{1}, std::size_t{10}, std::size_t{42}, std::size_t{43},
                                std::size_t{300}, std::size_t{1024}}) {
    double ratio = referenceBin / static_cast<double>(bin);
    // The exponent applies just above the reference. At bin 300 the ratio 0.142 becomes 0.255, for
    // a width of 3.83 and a pole of about 0.977; at bin 1 the ratio stays 42.7, for a width of
    // 641.
    if (ratio < 1.0) {
      ratio = std::pow(ratio, 0.7);
    }
    const double width = 15.0 * ratio;
    // The soft cap approaches the limit without reaching it: at bin 1 the width 641 becomes about
    // 457, and the pole about 0.061.
    const double capped = width * 1600.0 / (width + 1600.0);
    const double pole = std::exp(-2.0 * std::numbers::pi * capped / 1025.0);
    // The tolerance scales with the pole because the tested poles run from about 0.06 to 0.99.
    EXPECT_NEAR(-table[bin].a1, pole, 2e-6 * pole) << "bin " << bin;
  }
}

TEST(SpatialCoefficients, ZeroUpperExponentGivesOnePoleAboveTheReference) {
  std::vector<SpatialCoefficient> table(1025);
  ASSERT_TRUE(generate_spatial_coefficients(designOf(200.0f, 0.0f, 2400.0f), table));
  const std::size_t firstAbove = 43;  // the reference lies at bin 42.7
  for (std::size_t i = firstAbove + 1; i < table.size(); ++i) {
    // Exact equality holds because a ratio raised to the power 0 is exactly 1, so these bins all
    // share the width 200.
    ASSERT_EQ(table[i].a1, table[firstAbove].a1) << "bin " << i;
    ASSERT_EQ(table[i].b0, table[firstAbove].b0) << "bin " << i;
  }
  // Below the reference the width still grows with the ratio, so the pole is smaller.
  EXPECT_LT(-table[firstAbove - 1].a1, -table[firstAbove].a1);
}

TEST(SpatialCoefficients, ZeroWidthHoldsEveryBin) {
  std::vector<SpatialCoefficient> table(16);
  // Negative zero must count as zero, not as a refused negative value, for both the width and the
  // exponent.
  ASSERT_TRUE(generate_spatial_coefficients(designOf(-0.0f, -0.0f, 360.0f), table));
  for (std::size_t i = 1; i < table.size(); ++i) {
    // With b0 at 0 and a pole of 1, a bin ignores its own input and repeats the previous bin's
    // output.
    EXPECT_EQ(table[i].b0, 0.0f);
    EXPECT_EQ(table[i].a1, -1.0f);
  }
}

TEST(SpatialCoefficients, EmptyTableIsAccepted) {
  // An empty table with a valid design is a success with nothing to write, not a refusal.
  EXPECT_TRUE(generate_spatial_coefficients(designOf(15.0f, 0.5f, 1600.0f), {}));
}

TEST(SpatialCoefficients, RefusesInvalidDesignsWithoutWriting) {
  // Each bad design below starts from this one and breaks one field, except the overflow case,
  // which changes two.
  const SpatialDesign good = designOf(15.0f, 0.5f, 1600.0f);
  std::vector<SpatialDesign> bad;
  for (const float value : {0.0f, -1.0f, kNaN, kInf}) {
    bad.push_back({value, good.width, good.reference_frequency, good.sample_rate,
                   good.upper_exponent, good.limit});
    bad.push_back({good.reference_bins, good.width, value, good.sample_rate, good.upper_exponent,
                   good.limit});
    bad.push_back({good.reference_bins, good.width, good.reference_frequency, value,
                   good.upper_exponent, good.limit});
    bad.push_back({good.reference_bins, good.width, good.reference_frequency, good.sample_rate,
                   good.upper_exponent, value});
  }
  // Zero is left out here because it is valid for the width and the exponent, unlike the four
  // fields above.
  for (const float value : {-1.0f, kNaN, kInf}) {
    bad.push_back({good.reference_bins, value, good.reference_frequency, good.sample_rate,
                   good.upper_exponent, good.limit});
    bad.push_back({good.reference_bins, good.width, good.reference_frequency, good.sample_rate,
                   value, good.limit});
  }
  // The reference bin position overflows.
  bad.push_back({good.reference_bins, good.width, 3e38f, 1e-38f, good.upper_exponent, good.limit});
  for (const SpatialDesign& design : bad) {
    // Neither coefficient can be 5 in a generated table, so even a write to the first entry before
    // the refusal shows.
    std::vector<SpatialCoefficient> table(8, {5.0f, 5.0f});
    EXPECT_FALSE(generate_spatial_coefficients(design, table));
    for (const SpatialCoefficient& entry : table) {
      EXPECT_EQ(entry.b0, 5.0f);
      EXPECT_EQ(entry.a1, 5.0f);
    }
  }
}

}  // namespace
}  // namespace orq::qelm::primitives
