// Curves are rebuilt on the audio thread when a node is automated: nothing here may allocate.
#include <gtest/gtest.h>

#include <array>

#include "curves/response_curves.h"
#include "support/allocation_counter.h"

namespace orq::qelm::curves {
namespace {

TEST(CurveAllocation, DesignEvaluationAndCompositionAllocateNothing) {
  // Fixed-size arrays hold all inputs and results, and are set up before the scope that does the
  // counting.
  std::array<float, 64> axis{};
  std::array<float, 64> omegas{};
  std::array<float, 64> correction{};
  std::array<float, 64> exponents{};
  std::array<std::array<float, 64>, kSensitivityCurves> magnitudes{};
  std::array<float, 64> profile{};
  exponents.fill(1.0f);

  const test::AllocationScope scope;
  buildFrequencyAxis(48000.0, axis);
  // Return values are asserted throughout, so that a count of zero cannot come from a call that
  // gave up early.
  ASSERT_TRUE(buildFrequencyCorrection(48000.0, omegas, correction));
  SensitivityInputs inputs{};
  for (std::size_t k = 0; k < kSensitivityCurves; ++k) {
    // Only even enumerator values are used: k = 0, 1, 2 select types 0, 2, 4.
    const auto type = static_cast<InternalType>(k * 2);
    const Curve curve = generate(type, {1000.0f, 3.0f, 1.0f, virtualRate(48000.0f, 4)});
    ASSERT_EQ(evaluateGroupedMagnitude(curve, type, axis, 192000.0f, magnitudes[k], {}).status, 0);
    inputs.magnitudes[k] = magnitudes[k];
    inputs.weights[k] = 0.5f;
  }
  inputs.exponents = exponents;
  ASSERT_EQ(composeSensitivity(inputs, profile), 0);
  // Read while the scope is still alive, after the axis, curve and composition calls have run.
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace orq::qelm::curves
