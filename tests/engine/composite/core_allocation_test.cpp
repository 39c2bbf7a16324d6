// After preparation nothing on the audio path allocates: processing (including refused blocks and
// failed frames), updates, the asset rebuild that precedes them, and reset.
#include <gtest/gtest.h>

#include <limits>

#include "engine/composite/engine_harness.h"
#include "support/allocation_counter.h"

namespace orq::qelm::test_engine {
namespace {

using composite::Status;

// Magnitude operator that fails on demand. The context points to a bool the test keeps, so the
// failure can be switched on and off between runs without preparing the core again.
bool failing_magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                       void* context) {
  if (*static_cast<bool*>(context)) return false;
  return frame::ScalarMathOperators::magnitude(in, out, nullptr);
}

TEST(CoreAllocationTest, AudioThreadOperationsAllocateNothing) {
  constexpr std::size_t kLength = 16 * 512;
  Engine engine;
  bool fail = false;
  ASSERT_EQ(engine.prepare(), Status::ok);
  // The operators are swapped after the full preparation and reach the core through prepare_core.
  engine.configuration.operators.magnitude = &failing_magnitude;
  engine.configuration.operators.context = &fail;
  ASSERT_EQ(engine.prepare_core(), Status::ok);

  const Signals in{pink_noise(kLength, 1, 0.5f), pink_noise(kLength, 2, 0.5f)};
  Signals spoiled = in;
  // Sample 100 lies inside the 512-sample run that is expected to be refused.
  spoiled[1][100] = std::numeric_limits<float>::quiet_NaN();
  Signals out = silent_like(in);
  engine_assets::Nodes nodes = factory_nodes();
  nodes[3].frequency = 6000.0f;
  engine_assets::PhysicalControls controls = factory_controls();
  controls.sharpness = 0.8f;
  composite::Parameters parameters = engine.parameters();
  parameters.mix = 0.5f;
  parameters.delta = true;
  composite::Masks bad_masks = engine.assets.masks();
  bad_masks.attack = {};

  // Signals, nodes, controls and masks are built before this point, because creating them
  // allocates and would be counted.
  const test::AllocationScope scope;
  EXPECT_EQ(engine.run(in, in, out, 0, kLength / 2), Status::ok);
  EXPECT_EQ(engine.run(in, spoiled, out, 0, 512), Status::non_finite_input);
  EXPECT_EQ(engine.assets.rebuild(controls, nodes, engine.correction), engine_assets::Status::ok);
  EXPECT_EQ(engine.core.update(parameters, engine.assets.masks()), Status::ok);
  EXPECT_EQ(engine.core.update(parameters, bad_masks), Status::invalid_masks);
  EXPECT_EQ(engine.run(in, in, out, kLength / 2, 3 * kLength / 4), Status::ok);
  parameters.bypass = true;
  EXPECT_EQ(engine.core.update_parameters_only(parameters), Status::ok);
  EXPECT_EQ(engine.run(in, in, out, 3 * kLength / 4, kLength), Status::ok);
  // The first run meets the failure and the second is refused because the core has latched it.
  // Clearing the flag is not enough; reset is what makes the last run succeed.
  fail = true;
  EXPECT_EQ(engine.run(in, in, out, 0, 512), Status::processing_failed);
  EXPECT_EQ(engine.run(in, in, out, 0, 512), Status::core_failed);
  fail = false;
  engine.core.reset();
  EXPECT_EQ(engine.run(in, in, out, 0, 512), Status::ok);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.deallocations(), 0u);
  // Shows that frames were really processed: the three successful stretches alone cover 8192
  // samples, or 16 hops of 512.
  EXPECT_GT(engine.display.calls[1], 10u);
}

}  // namespace
}  // namespace orq::qelm::test_engine
