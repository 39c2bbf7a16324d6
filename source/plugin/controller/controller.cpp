// The controller toward the host: construction, interfaces, parameter export, termination and the
// controller state, which is the same 240-byte blob as the component state.
#include "plugin/controller/controller.h"

#include <cstring>

#include "parameters/choice_text.h"
#include "parameters/state_stream.h"
#include "plugin/controller/controller_text.h"

#if defined(_WIN32)
#include "editor/native_editor.h"
#elif defined(__linux__)
#include "editor/linux/x11_editor.h"
#endif

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The table's flags, plus the list flag for a parameter whose values are named choices (three or
// more), so that hosts offer a menu instead of a stepped slider. Toggles keep their flags.
int32 hostFlags(const ParameterDescriptor& descriptor) noexcept {
  const std::size_t index = descriptor.id - kParameterIdBase;
  const bool namedChoices = descriptor.stepCount >= 2 && !choice_text(index).empty();
  return descriptor.flags | (namedChoices ? ParameterInfo::kIsList : 0);
}

}  // namespace

Controller::Controller(std::uint32_t lastEditSerial)
    : dataExchangeReceiver(static_cast<IDataExchangeReceiver*>(this)), editSerial(lastEditSerial) {}

Controller::~Controller() = default;

FUnknown* Controller::createInstance(void* /*context*/) {
  try {
    return static_cast<IEditController*>(new Controller());
  } catch (...) {  // construction failed: the host sees the creation fail
    return nullptr;
  }
}

tresult PLUGIN_API Controller::queryInterface(const TUID queried, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  QUERY_INTERFACE(queried, obj, IDataExchangeReceiver::iid, IDataExchangeReceiver)
  QUERY_INTERFACE(queried, obj, IEditController::iid, IEditController)
  QUERY_INTERFACE(queried, obj, IEditController2::iid, IEditController2)
  // IEditController is an IPluginBase too; the SDK base answers with its component's.
  if (FUnknownPrivate::iidEqual(queried, IPluginBase::iid)) {
    addRef();
    *obj = static_cast<IPluginBase*>(static_cast<ComponentBase*>(this));
    return kResultOk;
  }
  QUERY_INTERFACE(queried, obj, IConnectionPoint::iid, IConnectionPoint)
  return FObject::queryInterface(queried, obj);
}

tresult PLUGIN_API Controller::initialize(FUnknown* context) {
  const tresult result = EditController::initialize(context);
  if (result != kResultOk) return result;
  String128 title{};
  String128 units{};
  for (const ParameterDescriptor& descriptor : parameter_descriptors()) {
    widenToString128(descriptor.title, title);
    widenToString128(descriptor.units, units);
    parameters.addParameter(title, units, descriptor.stepCount,
                            static_cast<double>(descriptor.defaultNormalized),
                            hostFlags(descriptor),
                            static_cast<int32>(descriptor.id), kRootUnitId, nullptr);
  }
  synchronizeSdk();
  return kResultOk;
}

tresult PLUGIN_API Controller::terminate() {
  spectrumEnabled(false);
  {
    const std::lock_guard lock(snapshotMutex);
    snapshotValid = false;
  }
  openGestures = {};
  queueReady = false;
  return EditController::terminate();
}

tresult Controller::readState(IBStream* state) {
  RawState decoded{};
  if (!decode_state(state, decoded) || !model.replaceRaw(decoded)) return kResultFalse;
  synchronizeSdk();
  announceRestore();
  return kResultOk;
}

tresult PLUGIN_API Controller::setComponentState(IBStream* state) { return readState(state); }

tresult PLUGIN_API Controller::setState(IBStream* state) { return readState(state); }

tresult PLUGIN_API Controller::getState(IBStream* state) {
  return encode_state(state, model.snapshot()) ? kResultOk : kResultFalse;
}

IPlugView* PLUGIN_API Controller::createView(FIDString name) {
  if (!name || std::strcmp(name, "editor") != 0) return nullptr;
#if defined(_WIN32) || defined(__linux__)
  IPlugView* view = nullptr;
  try {
#if defined(_WIN32)
    view = create_native_editor(*this);
#else
    view = create_x11_editor(*this);
#endif
  } catch (...) {
    return nullptr;
  }
  if (!view) return nullptr;
  spectrumEnabled(true);
  return view;
#else
  // Elsewhere hosts show their own parameter view.
  return nullptr;
#endif
}

void Controller::synchronizeSdk() {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    setSdkParameter(index, model.getNormalized(index));
  }
}

void Controller::setSdkParameter(std::size_t index, double normalized) {
  // Before initialize and after terminate there are no parameter objects.
  if (Parameter* parameter = getParameterObject(parameter_descriptor(index).id)) {
    parameter->setNormalized(normalized);
  }
}

}  // namespace orq::qelm
