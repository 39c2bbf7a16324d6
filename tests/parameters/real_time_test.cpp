// The value mapping, the model and the byte form of the state run on the audio thread: none of
// them may allocate.
#include <gtest/gtest.h>

#include "parameters/parameter_model.h"
#include "parameters/state_blob.h"
#include "parameters/value_mapping.h"
#include "support/allocation_counter.h"

namespace orq::qelm {
namespace {

TEST(RealTime, MappingModelAndStateBytesDoNotAllocate) {
  ParameterModel model;
  const RawState factory = factory_raw_state();
  StateBlob blob{};
  RawState decoded{};
  std::size_t accepted = 0;

  const test::AllocationScope scope;
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    for (const double normalized : {0.0, 0.3, 0.77, 1.0}) {
      float raw = 0.0f;
      double back = 0.0;
      accepted += normalized_to_raw(index, normalized, raw);
      accepted += raw_to_normalized(index, raw, back);
      accepted += model.setNormalized(index, normalized);
      accepted += model.getNormalized(index) >= 0.0;
      accepted += model.setRaw(index, raw);
    }
  }
  accepted += model.replaceRaw(factory);
  accepted += encode_state_bytes(model.snapshot(), blob);
  accepted += decode_state_bytes(blob, decoded);

  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(accepted, kParameterCount * 4 * 5 + 3);
  EXPECT_EQ(decoded, factory);
}

}  // namespace
}  // namespace orq::qelm
