// The editor's operations and the edits sent to the processor. An accepted edit changes, in this
// order, the model, the SDK parameter object, the host (performEdit, for every parameter) and the
// processor (a "RawEdit" message); the host gets the normalized value re-derived from the stored
// raw value, the processor the stored raw value itself.
#include <bit>
#include <cstdint>

#include "parameters/value_text.h"
#include "plugin/controller/controller.h"
#include "plugin/plugin_messages.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The parameter's table index when it names one, else kNoParameter.
std::size_t parameterIndex(ParameterIndex parameter) noexcept {
  return is_known(parameter) ? to_index(parameter) : kNoParameter;
}

bool editable(std::size_t index) noexcept {
  return index < kParameterCount &&
         (parameter_descriptor(index).flags & kParameterIsReadOnly) == 0;
}

ParamID parameterId(std::size_t index) noexcept { return parameter_descriptor(index).id; }

}  // namespace

void Controller::retainOwner() {
  ownerCount.fetch_add(1);
  addRef();
}

void Controller::releaseOwner() {
  if (ownerCount.fetch_sub(1) == 1) spectrumEnabled(false);
  release();
}

float Controller::getRaw(ParameterIndex index) const {
  return model.getRaw(parameterIndex(index));
}

double Controller::getNormalized(ParameterIndex index) const {
  return model.getNormalized(parameterIndex(index));
}

std::wstring Controller::displayValue(ParameterIndex index) const {
  const bool midSide = model.getRaw(to_index(ParameterIndex::StereoMode)) >= 0.5f;
  return format_native_value(to_index(index), model.getRaw(parameterIndex(index)), midSide);
}

bool Controller::beginGesture(ParameterIndex index) {
  const std::size_t parameter = parameterIndex(index);
  if (!editable(parameter)) return false;
  const bool opened =
      getComponentHandler() == nullptr || beginEdit(parameterId(parameter)) == kResultOk;
  if (opened) ++openGestures[parameter];
  return opened;
}

bool Controller::endGesture(ParameterIndex index) {
  const std::size_t parameter = parameterIndex(index);
  if (parameter >= kParameterCount) return false;
  if (openGestures[parameter] > 0) --openGestures[parameter];
  if (getComponentHandler() == nullptr) return true;
  return endEdit(parameterId(parameter)) == kResultOk;
}

bool Controller::editRaw(ParameterIndex index, float raw) {
  const std::size_t parameter = parameterIndex(index);
  if (!editable(parameter) || !valid_raw_value(parameter, raw)) return false;
  if (raw == model.getRaw(parameter)) return true;  // -0 equals +0: nothing to publish
  if (!model.setRaw(parameter, raw)) return false;
  const double normalized = model.getNormalized(parameter);
  setSdkParameter(parameter, normalized);
  if (getComponentHandler() != nullptr) performEdit(parameterId(parameter), normalized);
  publishManualRaw(index, raw);
  return true;
}

bool Controller::editNormalized(ParameterIndex index, double normalized) {
  const std::size_t parameter = parameterIndex(index);
  if (!editable(parameter)) return false;
  const float before = model.getRaw(parameter);
  if (!model.setNormalized(parameter, normalized)) return false;
  const float after = model.getRaw(parameter);
  if (after == before) return true;
  const double stored = model.getNormalized(parameter);
  setSdkParameter(parameter, stored);
  if (getComponentHandler() != nullptr) performEdit(parameterId(parameter), stored);
  publishManualRaw(index, after);
  return true;
}

bool Controller::publishManualRaw(ParameterIndex index, float raw) {
  try {
    std::uint32_t serial = 0;
    const IPtr<IMessage> message = numberedMessage(messages::kRawEdit, serial);
    if (!message) return false;
    IAttributeList* attributes = message->getAttributes();
    attributes->setInt(messages::kIndex, static_cast<int64>(to_index(index)));
    attributes->setInt(messages::kRawBits, std::int64_t{std::bit_cast<std::uint32_t>(raw)});
    if (sendMessage(message) != kResultOk) return false;
    // Until a packet says the processor took this edit, packets do not overwrite the value.
    if (is_known(index)) sentEditSerial[to_index(index)] = serial;
    return true;
  } catch (...) {
    return false;
  }
}

void Controller::announceRestore() {
  try {
    std::uint32_t serial = 0;
    const IPtr<IMessage> message = numberedMessage(messages::kStateRestored, serial);
    // Packets already on their way may predate the restore; they must not bring back the values
    // it replaced.
    if (message && sendMessage(message) == kResultOk) sentEditSerial.fill(serial);
  } catch (...) {
  }
}

IPtr<IMessage> Controller::numberedMessage(const char* id, std::uint32_t& serial) {
  IPtr<IMessage> message = owned(allocateMessage());
  if (!message) return nullptr;
  message->setMessageID(id);
  IAttributeList* attributes = message->getAttributes();
  if (attributes == nullptr) return nullptr;
  serial = nextEditSerial();
  attributes->setInt(messages::kSerial, std::int64_t{serial});
  return message;
}

std::uint32_t Controller::nextEditSerial() noexcept {
  if (++editSerial == 0) editSerial = 1;
  return editSerial;
}

}  // namespace orq::qelm
