// Saved projects: any bytes as a state blob, decoded from memory and from a host stream that hands
// them out in pieces, and restored into the processor (setState) and the controller
// (setComponentState, setState).
//
// Input: the blob, followed by the stream's piece sizes and the controller call (consumed from the
// end). Invariants: the memory and stream decodes agree; a refused blob leaves processor and
// controller states exactly as they were; an accepted one becomes their state bit for bit, holds
// only valid raw values, re-encodes to the same bytes, and reaches every SDK parameter object.
#include <cmath>

#include "fuzz_support.h"
#include "plugin/controller/controller.h"
#include "plugin/processor/processor.h"

namespace orq::qelm::fuzz {
namespace {

using namespace Steinberg;

}  // namespace

void testOneInput(FuzzedDataProvider& input) {
  std::vector<std::size_t> pieces(input.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (auto& piece : pieces) piece = input.ConsumeIntegralInRange<std::uint32_t>(1, 300);
  const bool controllerSetState = input.ConsumeBool();
  const std::vector<std::byte> blob = [&] {
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    std::vector<std::byte> bytes(rest.size());
    if (!rest.empty()) std::memcpy(bytes.data(), rest.data(), rest.size());
    return bytes;
  }();

  // From memory.
  const RawState sentinel = factory_raw_state();
  RawState decoded = sentinel;
  const bool accepted = decode_state_bytes(blob, decoded);
  if (accepted) {
    FUZZ_CHECK(blob.size() == kStateBlobBytes, "only 240-byte blobs decode");
    FUZZ_CHECK(valid_raw_state(decoded), "a decoded state holds valid values only");
    StateBlob again{};
    FUZZ_CHECK(encode_state_bytes(decoded, again), "a decoded state encodes");
    FUZZ_CHECK(std::memcmp(again.data(), blob.data(), kStateBlobBytes) == 0,
               "a decoded state encodes to the same bytes");
  } else {
    FUZZ_CHECK(sameBits(decoded, sentinel), "a refused blob leaves the output untouched");
  }

  // From a stream in pieces: the same answer.
  {
    ScriptedStream stream(blob);
    stream.pieces = pieces;
    RawState streamed = sentinel;
    FUZZ_CHECK(decode_state(&stream, streamed) == accepted, "stream and memory decodes agree");
    FUZZ_CHECK(sameBits(streamed, decoded), "stream and memory decodes give the same state");
  }

  // Initialized once for the whole run, the processor first.
  Processor& processor = componentForRun<Processor>("processor initializes");
  Controller& controller = componentForRun<Controller>("controller initializes");

  // The processor: setState then getState, no audio callback in between.
  {
    const std::optional<RawState> before = savedState(processor);
    FUZZ_CHECK(before.has_value(), "the processor's state saves and decodes");
    ScriptedStream stream(blob);
    stream.pieces = pieces;
    const Steinberg::tresult result = processor.setState(&stream);
    FUZZ_CHECK(result == (accepted ? Steinberg::kResultOk : Steinberg::kResultFalse),
               "processor setState answers by the blob's validity");
    const std::optional<RawState> after = savedState(processor);
    FUZZ_CHECK(after.has_value(), "the processor's state saves and decodes");
    FUZZ_CHECK(sameBits(*after, accepted ? decoded : *before),
               "the processor holds the restored state, or the one it had");
  }

  // The controller: component state or its own state, the same blob.
  {
    const std::optional<RawState> before = savedState(controller);
    FUZZ_CHECK(before.has_value(), "the controller's state saves and decodes");
    ScriptedStream stream(blob);
    stream.pieces = pieces;
    const Steinberg::tresult result = controllerSetState ? controller.setState(&stream)
                                                         : controller.setComponentState(&stream);
    FUZZ_CHECK(result == (accepted ? Steinberg::kResultOk : Steinberg::kResultFalse),
               "controller restore answers by the blob's validity");
    const std::optional<RawState> after = savedState(controller);
    FUZZ_CHECK(after.has_value(), "the controller's state saves and decodes");
    FUZZ_CHECK(sameBits(*after, accepted ? decoded : *before),
               "the controller holds the restored state, or the one it had");
    checkSdkParameters(controller, *after);
  }
}

}  // namespace orq::qelm::fuzz
