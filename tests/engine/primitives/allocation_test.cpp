// The designers run when the assets are rebuilt on the audio thread: none may allocate.
#include <gtest/gtest.h>

#include <array>

#include "engine/primitives/coefficient_design.h"
#include "support/allocation_counter.h"

namespace orq::qelm::primitives {
namespace {

TEST(PrimitivesAllocation, DesignersAllocateNothing) {
  // The outputs are fixed arrays on the stack, made before the scope; 513 is 1024 / 2 + 1, the bin
  // count of the 1024-sample window given to the temporal design.
  std::array<SpatialCoefficient, 513> spatial{};
  std::array<TemporalCoefficients, 513> temporal{};
  std::array<float, 513> profile{};
  std::array<float, 513> exponents{};

  // One count spans all five designers. design_shape has to come first because the spatial design
  // reads its result, and each ASSERT ends the test if a designer refuses instead of doing its
  // work.
  const test::AllocationScope scope;
  ShapeDesign shape{};
  ASSERT_TRUE(design_shape({0.4f, 0.6f, 1}, shape));
  ASSERT_TRUE(generate_spatial_coefficients({513.0f, shape.peak_width, shape.reference_frequency,
                                             48000.0f, shape.upper_exponent, shape.peak_limit},
                                            spatial));
  ASSERT_TRUE(generate_temporal_coefficients({5.0f, 80.0f, 1, 48000.0, 1024, 4, 513}, temporal));
  ASSERT_TRUE(generate_base_selectivity_profile(profile));
  ASSERT_TRUE(generate_sensitivity_frequency_exponents(48000.0, exponents));
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace orq::qelm::primitives
