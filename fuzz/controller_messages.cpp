// Messages to the controller: "RawSnapshot" and the data-exchange queue's message form
// ("DataExchangeQueueOpened", "DataExchange", "DataExchangeQueueClosed"), the SDK's text message
// and anything else, with any attributes; packets inside "Data" are usually a plausible packet
// with a few changes.
//
// Invariants: "RawSnapshot" is accepted exactly when "rawValues" is 228 bytes of valid raw values
// and then becomes the controller's state bit for bit; a refused one leaves it as it was; a
// "DataExchange" message changes the state only to the raw state of the packet it carries; the
// saved state always decodes and every SDK parameter object follows it; the editor's snapshot,
// when there is one, is a packet the receiver accepts.
#include "fuzz_support.h"
#include "plugin/controller/controller.h"
#include "plugin/controller_messages.h"

namespace orq::qelm::fuzz {
namespace {

using namespace Steinberg;

constexpr const char* kIds[] = {"ORQ.QelmCurrent.RawSnapshot", "DataExchange",
                                "DataExchangeQueueOpened", "DataExchangeQueueClosed",
                                "TextMessage"};
constexpr const char* kNames[] = {"rawValues", "UserContextID", "BlockSize", "Data", "Text"};

// Binary attributes: a raw state (often a valid one with a changed value), a packet, or any bytes.
std::vector<std::uint8_t> binaryAttribute(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      RawState state = factory_raw_state();
      const int changes = input.ConsumeIntegralInRange<int>(0, 3);
      for (int i = 0; i < changes; ++i) {
        state[input.ConsumeIntegralInRange<std::size_t>(0, kParameterCount - 1)] = edgyFloat(input);
      }
      std::vector<std::uint8_t> bytes(sizeof state);
      std::memcpy(bytes.data(), state.data(), sizeof state);
      const int trim = input.ConsumeIntegralInRange<int>(-1, 1);  // 227, 228 or 229 bytes
      bytes.resize(static_cast<std::size_t>(static_cast<int>(bytes.size()) + trim), 0);
      return bytes;
    }
    case 1:
    case 2: {
      const SpectrumPacket packet = patchedPacket(input);
      std::vector<std::uint8_t> bytes(sizeof packet);
      std::memcpy(bytes.data(), &packet, sizeof packet);
      if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
        bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, sizeof packet + 16), 0);
      }
      return bytes;
    }
    default:
      return input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 512));
  }
}

}  // namespace

void testOneInput(FuzzedDataProvider& input) {
  Controller& c = componentForRun<Controller>("controller initializes");
  for (int round = 0; round < 8 && input.remaining_bytes() > 0; ++round) {
    std::optional<Message> message;
    fillMessage(input, kIds, kNames, binaryAttribute, message);
    const std::optional<RawState> before = savedState(c);
    FUZZ_CHECK(before.has_value(), "the controller's state saves and decodes");

    const Steinberg::tresult result = c.notify(&*message);

    const std::optional<RawState> after = savedState(c);
    FUZZ_CHECK(after.has_value(), "the controller's state saves and decodes");
    checkSdkParameters(c, *after);
    const char* id = message->getMessageID();
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    const void* binary = nullptr;
    Steinberg::uint32 binarySize = 0;
    if (id != nullptr && std::strcmp(id, kIds[0]) == 0) {
      RawState sent{};
      const bool readable = attributes != nullptr &&
                            attributes->getBinary("rawValues", binary, binarySize) ==
                                Steinberg::kResultOk &&
                            binary != nullptr && binarySize == sizeof sent;
      if (readable) std::memcpy(sent.data(), binary, sizeof sent);
      const bool valid = readable && valid_raw_state(sent);
      FUZZ_CHECK(result == (valid ? Steinberg::kResultOk : Steinberg::kInvalidArgument),
                 "a raw snapshot is accepted exactly when it holds 57 valid values");
      FUZZ_CHECK(sameBits(*after, valid ? sent : *before),
                 "a raw snapshot becomes the state, or changes nothing");
    } else if (id != nullptr && std::strcmp(id, "DataExchange") == 0 && attributes != nullptr &&
               attributes->getBinary("Data", binary, binarySize) == Steinberg::kResultOk &&
               binary != nullptr && binarySize >= sizeof(SpectrumPacket)) {
      SpectrumPacket carried;
      std::memcpy(&carried, binary, sizeof carried);
      FUZZ_CHECK(sameBits(*after, *before) || sameBits(*after, carried.rawState),
                 "a delivered packet changes the state only to its own");
    } else {
      FUZZ_CHECK(sameBits(*after, *before), "other messages leave the state alone");
    }

    SpectrumPacket shown;
    if (c.readSpectrumSnapshot(shown)) {
      FUZZ_CHECK(valid_spectrum_packet(shown), "the editor's snapshot is an accepted packet");
      FUZZ_CHECK((shown.flags & (kPacketHasPoints | kPacketHasPeak)) != 0,
                 "the editor's snapshot carries points or peaks");
    }
  }
}

}  // namespace orq::qelm::fuzz
