#pragma once
// The plug-in's VST 3 edit controller. Toward the host it exports the 57 parameters, converts
// their values to and from text and keeps the controller state; toward the processor it sends the
// editor's edits and switches the spectrum stream, and takes in the processor's state and spectrum
// packets; toward the native editor it is the EditorBridge.
//
// Every host call, every accepted data-exchange delivery and every bridge call runs on the host's
// UI thread; model, the SDK parameter objects and queueReady are used there only. snapshotMutex
// guards the packet the editor copies out.
//
// The implementation is split by job: controller.cpp (the component toward the host),
// controller_values.cpp (parameter values and text), controller_bridge.cpp (the editor's
// operations and the edits sent to the processor) and controller_spectrum.cpp (the spectrum stream
// and the messages from the processor).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "parameters/parameter_model.h"
#include "editor/editor_bridge.h"
#include "plugin/spectrum_packet.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace orq::qelm {

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class Controller : public Steinberg::Vst::EditController,
                   public Steinberg::Vst::IDataExchangeReceiver,
                   public EditorBridge {
 public:
  // lastEditSerial: the number the edits sent to the processor continue from (0: none given yet).
  // Hosts get the default through createInstance; a test starts near the wrap-around.
  explicit Controller(std::uint32_t lastEditSerial = 0);
  ~Controller() override;

  // The factory's create function: a new controller as its IEditController, or null if
  // construction failed.
  static Steinberg::FUnknown* createInstance(void* context);

  // FUnknown: IDataExchangeReceiver, IEditController, IEditController2, IPluginBase,
  // IConnectionPoint, then the SDK's object base.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
  OBJ_METHODS(Controller, EditController)
  REFCOUNT_METHODS(EditController)

  // IPluginBase
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult PLUGIN_API terminate() override;

  // IEditController
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue normalized,
                                                      Steinberg::Vst::String128 out) override;
  Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::TChar* text,
                                                      Steinberg::Vst::ParamValue& normalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(
      Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue normalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(
      Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plain) override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                   Steinberg::Vst::ParamValue value) override;
  // "editor": the native editor on Windows, holding an owner reference and switching the
  // spectrum stream on; null for any other name and on other platforms.
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

  // IConnectionPoint: data-exchange messages, "RawSnapshot", then the SDK base.
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

  // IDataExchangeReceiver
  void PLUGIN_API queueOpened(Steinberg::Vst::DataExchangeUserContextID id,
                              Steinberg::uint32 blockSize,
                              Steinberg::TBool& dispatchOnBackgroundThread) override;
  void PLUGIN_API queueClosed(Steinberg::Vst::DataExchangeUserContextID id) override;
  void PLUGIN_API onDataExchangeBlocksReceived(Steinberg::Vst::DataExchangeUserContextID id,
                                               Steinberg::uint32 numBlocks,
                                               Steinberg::Vst::DataExchangeBlock* blocks,
                                               Steinberg::TBool onBackgroundThread) override;

  // Toward the processor. publishManualRaw sends one "RawEdit" and is true when the send
  // succeeded; spectrumEnabled sends "SpectrumEnable" and reports nothing.
  bool publishManualRaw(ParameterIndex index, float raw);
  void spectrumEnabled(bool enabled);
  // Validates one packet and applies it: its raw state to the model and the SDK parameters, and,
  // when it carries points or peaks, the packet as the editor's snapshot. False changes nothing.
  bool receivePacket(const SpectrumPacket& packet);

  // EditorBridge
  void retainOwner() override;
  void releaseOwner() override;
  [[nodiscard]] float getRaw(ParameterIndex index) const override;
  [[nodiscard]] double getNormalized(ParameterIndex index) const override;
  [[nodiscard]] std::wstring displayValue(ParameterIndex index) const override;
  bool beginGesture(ParameterIndex index) override;
  bool editNormalized(ParameterIndex index, double normalized) override;
  bool editRaw(ParameterIndex index, float raw) override;
  bool endGesture(ParameterIndex index) override;
  bool readSpectrumSnapshot(SpectrumPacket& out) const override;

 private:
  // Mirrors the model into the SDK parameter objects without telling host or processor.
  void synchronizeSdk();
  void setSdkParameter(std::size_t index, double normalized);
  Steinberg::tresult readState(Steinberg::IBStream* state);
  // The next edit serial; 0 is skipped, it means "no edit".
  std::uint32_t nextEditSerial() noexcept;
  // A message to the processor with its id and the next edit serial (in serial) set; null when
  // the host makes none or makes it without an attribute list, and then no serial is given.
  Steinberg::IPtr<Steinberg::Vst::IMessage> numberedMessage(const char* id,
                                                            std::uint32_t& serial);
  // After a restore: sends "StateRestored" and, when it went out, holds every value against
  // packets until the processor reports having taken it.
  void announceRestore();
  Steinberg::tresult receiveRawSnapshot(Steinberg::Vst::IMessage& message);
  // The packet's raw state, except where it predates this controller: values with an edit that
  // the processor had not taken when the packet was built, and values with an open gesture, keep
  // the model's value.
  [[nodiscard]] RawState followProcessor(const SpectrumPacket& packet) const;

  ParameterModel model;
  Steinberg::Vst::DataExchangeReceiverHandler dataExchangeReceiver;
  std::atomic<std::int32_t> ownerCount{0};
  mutable std::mutex snapshotMutex;
  SpectrumPacket snapshot;     // guarded by snapshotMutex
  bool snapshotValid = false;  // guarded by snapshotMutex
  bool queueReady = false;     // UI thread only
  // UI thread only. Edits sent to the processor are numbered (editSerial: the last number given;
  // 0 is skipped, it means "no edit"); sentEditSerial[i] is the number of parameter i's last edit
  // (or of the last restore) that reached it, 0 if none did.
  std::uint32_t editSerial;
  std::array<std::uint32_t, kParameterCount> sentEditSerial{};
  std::array<std::uint32_t, kParameterCount> openGestures{};  // gestures open per parameter
};

#pragma GCC diagnostic pop

}  // namespace orq::qelm
