// Mapping of sharpness, selectivity and mode onto the recursion widths and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/primitives/coefficient_design.h"

namespace orq::qelm::primitives {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The widths span 9 to 1200, so their tolerance is relative. The exponent can be 0, where a
// relative tolerance would shrink to nothing, so it gets an absolute one. The limits and the
// reference frequency are not interpolated and must match exactly.
void expectDesign(const ShapeDesign& actual, const ShapeDesign& expected) {
  EXPECT_NEAR(actual.peak_width, expected.peak_width, 1e-5f * expected.peak_width);
  EXPECT_NEAR(actual.background_width, expected.background_width,
              1e-5f * expected.background_width);
  EXPECT_NEAR(actual.upper_exponent, expected.upper_exponent, 1e-6f);
  EXPECT_EQ(actual.peak_limit, expected.peak_limit);
  EXPECT_EQ(actual.background_limit, expected.background_limit);
  EXPECT_EQ(actual.reference_frequency, expected.reference_frequency);
}

TEST(ShapeDesign, ExtremesSpanTheDocumentedRanges) {
  struct Case {
    ShapeControls controls;
    ShapeDesign expected;
  };
  // The four corners of the control square. Mode 1 raises the widest peak from 800 to 1200 and the
  // peak limit from 1600 to 2400; the background values and the narrow end stay the same in both
  // modes.
  for (const Case& c : {Case{{0.0f, 0.0f, 0}, {15.0f, 9.0f, 0.99f, 1600.0f, 360.0f, 1000.0f}},
                        Case{{1.0f, 1.0f, 0}, {800.0f, 180.0f, 0.0f, 1600.0f, 360.0f, 1000.0f}},
                        Case{{0.0f, 0.0f, 1}, {15.0f, 9.0f, 0.99f, 2400.0f, 360.0f, 1000.0f}},
                        Case{{1.0f, 1.0f, 1}, {1200.0f, 180.0f, 0.0f, 2400.0f, 360.0f, 1000.0f}}}) {
    ShapeDesign out{};
    ASSERT_TRUE(design_shape(c.controls, out));
    expectDesign(out, c.expected);
  }
}

TEST(ShapeDesign, InterpolatesExponentiallyInBetween) {
  // Sharpness enters as sharpness^0.7, selectivity squared.
  const double a = std::pow(0.5, 0.7);
  const double s = 0.3 * 0.3;
  ShapeDesign out{};
  ASSERT_TRUE(design_shape({0.5f, 0.3f, 1}, out));
  // Worked through, a is about 0.616 and s is 0.09, so the peak width is about 222.6, the
  // background width about 11.8 and the upper exponent about 0.830.
  expectDesign(out,
               {static_cast<float>(15.0 * std::pow(1200.0 / 15.0, a)),
                static_cast<float>(9.0 * std::pow(20.0, s)),
                static_cast<float>(1.0 - 0.01 * std::pow(100.0, a)), 2400.0f, 360.0f, 1000.0f});
}

TEST(ShapeDesign, RefusesControlsOutOfRangeWithoutWriting) {
  // Values just past either end, NaN, which fails every ordered comparison, and the first mode
  // after 0 and 1.
  for (const ShapeControls controls :
       {ShapeControls{1.01f, 0.5f, 0}, ShapeControls{kNaN, 0.5f, 0}, ShapeControls{-0.01f, 0.5f, 0},
        ShapeControls{0.5f, 1.01f, 0}, ShapeControls{0.5f, kNaN, 1},
        ShapeControls{0.5f, 0.5f, 2}}) {
    // No accepted design holds -1, so a field that still reads -1 was not written.
    ShapeDesign out{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    EXPECT_FALSE(design_shape(controls, out));
    EXPECT_EQ(out.peak_width, -1.0f);
    EXPECT_EQ(out.reference_frequency, -1.0f);
  }
}

}  // namespace
}  // namespace orq::qelm::primitives
