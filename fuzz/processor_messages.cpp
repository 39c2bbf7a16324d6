// Messages to the processor: any id, any attribute list, any attribute kinds and values, through
// notify. Between messages the processor may take what it was sent (a parameters-only process
// call).
//
// Invariants: "RawEdit" is accepted exactly when its index and bits name a valid raw value, and
// then changes the saved state in that one element; "SpectrumEnable" is accepted exactly when
// "enabled" reads as an integer and sets the stream switch to it; "StateRestored" is accepted
// exactly when "serial" reads as an integer; every other message and every refusal leaves the
// saved state as it was; the saved state always decodes (only valid values).
#include <bit>

#include "fuzz_support.h"
#include "plugin/plugin_messages.h"
#include "plugin/processor/processor.h"

namespace orq::qelm::fuzz {
namespace {

using namespace Steinberg;

constexpr const char* kIds[] = {messages::kRawEdit, messages::kSpectrumEnable,
                                messages::kStateRestored, "TextMessage", "DataExchange", ""};
constexpr const char* kNames[] = {messages::kIndex, messages::kRawBits, messages::kEnabled,
                                  messages::kSerial, "Text"};

std::vector<std::uint8_t> anyBytes(FuzzedDataProvider& input) {
  return input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
}

bool readInt(Vst::IAttributeList* attributes, const char* name, Steinberg::int64& value) {
  return attributes != nullptr && attributes->getInt(name, value) == kResultOk;
}

}  // namespace

void testOneInput(FuzzedDataProvider& input) {
  Processor& p = componentForRun<Processor>("processor initializes");
  for (int round = 0; round < 16 && input.remaining_bytes() > 0; ++round) {
    std::optional<Message> message;
    fillMessage(input, kIds, kNames, anyBytes, message);
    const std::optional<RawState> before = savedState(p);
    FUZZ_CHECK(before.has_value(), "the processor's state saves and decodes");
    const bool wasRequested = p.spectrumIsRequested();

    const Steinberg::tresult result = p.notify(&*message);

    const std::optional<RawState> after = savedState(p);
    FUZZ_CHECK(after.has_value(), "the processor's state saves and decodes");
    const char* id = message->getMessageID();
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    if (id != nullptr && std::strcmp(id, messages::kRawEdit) == 0) {
      Steinberg::int64 index = 0;
      Steinberg::int64 bits = 0;
      const bool readable = readInt(attributes, messages::kIndex, index) &&
                            readInt(attributes, messages::kRawBits, bits);
      const bool valid = readable && index >= 0 && index < static_cast<std::int64_t>(kParameterCount) &&
                         bits >= 0 && bits <= 0xFFFFFFFFLL &&
                         valid_raw_value(static_cast<std::size_t>(index),
                                         std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
      FUZZ_CHECK(result == (valid ? kResultOk : kInvalidArgument),
                 "a raw edit is accepted exactly when it names a valid value");
      RawState expected = *before;
      if (valid) {
        expected[static_cast<std::size_t>(index)] =
            std::bit_cast<float>(static_cast<std::uint32_t>(bits));
      }
      FUZZ_CHECK(sameBits(*after, expected), "a raw edit changes its element only");
    } else if (id != nullptr && std::strcmp(id, messages::kSpectrumEnable) == 0) {
      Steinberg::int64 enabled = 0;
      const bool readable = readInt(attributes, messages::kEnabled, enabled);
      FUZZ_CHECK(result == (readable ? kResultOk : kInvalidArgument),
                 "the stream switch is accepted exactly when it reads");
      FUZZ_CHECK(p.spectrumIsRequested() == (readable ? enabled != 0 : wasRequested),
                 "the stream switch follows accepted messages only");
      FUZZ_CHECK(sameBits(*after, *before), "the stream switch leaves the state alone");
    } else if (id != nullptr && std::strcmp(id, messages::kStateRestored) == 0) {
      Steinberg::int64 serial = 0;
      FUZZ_CHECK(result == (readInt(attributes, messages::kSerial, serial) ? kResultOk
                                                                           : kInvalidArgument),
                 "the mark of a restore is accepted exactly when its serial reads");
      FUZZ_CHECK(sameBits(*after, *before), "the mark of a restore leaves the state alone");
      FUZZ_CHECK(p.spectrumIsRequested() == wasRequested, "the mark leaves the stream alone");
    } else {
      FUZZ_CHECK(id != nullptr || result == kInvalidArgument, "a message without id is refused");
      FUZZ_CHECK(sameBits(*after, *before), "other messages leave the state alone");
      FUZZ_CHECK(p.spectrumIsRequested() == wasRequested, "other messages leave the stream alone");
    }

    // Now and then the processor takes what it was sent, as the next audio callback would.
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
      Steinberg::Vst::ProcessData flush;
      flush.symbolicSampleSize = Steinberg::Vst::kSample32;
      const bool took = p.process(flush) == kResultOk;
      const std::optional<RawState> taken = savedState(p);
      FUZZ_CHECK(taken.has_value() && sameBits(*taken, *after),
                 "taking the edits keeps the saved state");
      FUZZ_CHECK(!took || sameBits(p.modelValues(), *after), "the model holds what was saved");
    }
  }
}

}  // namespace orq::qelm::fuzz
