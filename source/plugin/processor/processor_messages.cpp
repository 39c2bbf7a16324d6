// Messages from the controller: single raw edits, the mark of a restore and the spectrum stream
// switch. Runs on the UI thread and touches only atomics.
#include <bit>
#include <cstdint>
#include <cstring>

#include "plugin/plugin_messages.h"
#include "plugin/processor/processor.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool readInteger(IAttributeList& attributes, const char* name, int64& value) {
  return attributes.getInt(name, value) == kResultOk;
}

}  // namespace

tresult PLUGIN_API Processor::notify(IMessage* message) {
  if (message == nullptr) return kInvalidArgument;
  const char* id = message->getMessageID();
  if (id == nullptr) return kInvalidArgument;

  if (std::strcmp(id, messages::kRawEdit) == 0) {
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr) return kInvalidArgument;
    const tresult result = receiveRawEdit(*attributes);
    // The edit counts as taken even when refused: the controller must not wait for it.
    int64 serial = 0;
    if (readInteger(*attributes, messages::kSerial, serial)) {
      receivedEditSerial.store(static_cast<std::uint32_t>(serial), std::memory_order_release);
    }
    return result;
  }

  if (std::strcmp(id, messages::kStateRestored) == 0) {
    // Taken with the next block's edits, after any state the host restored before it.
    IAttributeList* attributes = message->getAttributes();
    int64 serial = 0;
    if (attributes == nullptr || !readInteger(*attributes, messages::kSerial, serial)) {
      return kInvalidArgument;
    }
    receivedEditSerial.store(static_cast<std::uint32_t>(serial), std::memory_order_release);
    return kResultOk;
  }

  if (std::strcmp(id, messages::kSpectrumEnable) == 0) {
    IAttributeList* attributes = message->getAttributes();
    int64 enabled = 0;
    if (attributes == nullptr || !readInteger(*attributes, messages::kEnabled, enabled)) {
      return kInvalidArgument;
    }
    spectrumRequested.store(enabled != 0);
    return kResultOk;
  }

  // The SDK base reads the attribute list of its text message without testing it.
  if (message->getAttributes() == nullptr) return kResultFalse;
  return AudioEffect::notify(message);
}

tresult Processor::receiveRawEdit(IAttributeList& attributes) noexcept {
  int64 index = 0;
  int64 bits = 0;
  if (!readInteger(attributes, messages::kIndex, index) ||
      !readInteger(attributes, messages::kRawBits, bits)) {
    return kInvalidArgument;
  }
  // Read as unsigned, so negative values fail the range tests too.
  const auto unsignedIndex = static_cast<std::uint64_t>(index);
  const auto unsignedBits = static_cast<std::uint64_t>(bits);
  if (unsignedBits >= (std::uint64_t{1} << 32) || unsignedIndex >= kParameterCount) {
    return kInvalidArgument;
  }
  const float value = std::bit_cast<float>(static_cast<std::uint32_t>(unsignedBits));
  const auto parameter = static_cast<std::size_t>(unsignedIndex);
  if (!valid_raw_value(parameter, value)) return kInvalidArgument;
  exchange.postEdit(parameter, value);
  return kResultOk;
}

}  // namespace orq::qelm
