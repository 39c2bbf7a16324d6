// The processor toward the host: construction, buses and arrangements, sample size, set-up,
// activation, latency and tail, and the state calls.
#include "plugin/processor/processor.h"

#include <algorithm>

#include "parameters/state_stream.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor/engine_settings.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool monoOrStereo(SpeakerArrangement arrangement) noexcept {
  return arrangement == SpeakerArr::kMono || arrangement == SpeakerArr::kStereo;
}

std::int64_t channelCount(SpeakerArrangement arrangement) noexcept {
  return arrangement == SpeakerArr::kMono ? 1 : 2;
}

}  // namespace

Processor::Processor() { setControllerClass(kControllerUID); }

Processor::~Processor() = default;

FUnknown* Processor::createInstance(void* /*context*/) {
  try {
    return static_cast<IAudioProcessor*>(new Processor());
  } catch (...) {  // construction failed: the host sees the creation fail
    return nullptr;
  }
}

tresult PLUGIN_API Processor::initialize(FUnknown* context) {
  const tresult result = AudioEffect::initialize(context);
  if (result != kResultOk) return result;
  addAudioInput(STR16("Main Input"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
  addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
  addAudioOutput(STR16("Main Output"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
  // The buses are new and stereo (terminate removed any earlier ones with their arrangements).
  mainChannels = 2;
  sidechainChannels = 2;
  engineReady = false;
  return kResultOk;
}

tresult PLUGIN_API Processor::connect(IConnectionPoint* other) {
  const tresult result = AudioEffect::connect(other);
  if (result != kResultOk) return result;
  dataExchange.onConnect(other, getHostContext());
  return kResultOk;
}

tresult PLUGIN_API Processor::disconnect(IConnectionPoint* other) {
  spectrumRequested.store(false);
  dataExchange.onDisconnect(other);
  return AudioEffect::disconnect(other);
}

tresult PLUGIN_API Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
  if (numIns != 2 || numOuts != 1 || inputs == nullptr || outputs == nullptr) return kResultFalse;
  const SpeakerArrangement main = inputs[0];
  const SpeakerArrangement sidechain = inputs[1];
  if (!monoOrStereo(main) || outputs[0] != main || !monoOrStereo(sidechain)) return kResultFalse;
  if (main == SpeakerArr::kStereo && sidechain == SpeakerArr::kMono) return kResultFalse;

  const tresult applied = AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
  if (applied != kResultOk) return applied;
  mainChannels = channelCount(main);
  sidechainChannels = channelCount(sidechain);
  engineReady = false;
  return kResultOk;
}

tresult PLUGIN_API Processor::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::setupProcessing(ProcessSetup& setup) {
  // A refused set-up changes nothing: the last accepted one (or the default) stays in force, and
  // activation and processing go on with it, as hosts and the conformance suite expect.
  const std::uint64_t frame = frame_size_for_rate(setup.sampleRate);
  if (setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock <= 0 || frame == 0) {
    return kResultFalse;
  }
  const ProcessSetup previousSetup = processSetup;
  const double previousRate = sampleRate;
  const std::int64_t previousMaxBlock = maxBlock.load();
  const std::int32_t previousMode = processMode;

  const tresult result = AudioEffect::setupProcessing(setup);
  if (result != kResultOk) return result;
  sampleRate = setup.sampleRate;
  maxBlock.store(setup.maxSamplesPerBlock);
  processMode = setup.processMode;
  consumeManualEdits();
  if (prepareEngine()) return kResultOk;

  // The engine could not be prepared for the new set-up (memory): go back to the previous one.
  // Its engine objects are intact, since a failed preparation leaves them as they were; the next
  // activation or block prepares again for the restored set-up.
  processSetup = previousSetup;
  sampleRate = previousRate;
  maxBlock.store(previousMaxBlock);
  processMode = previousMode;
  return kResultFalse;
}

tresult PLUGIN_API Processor::setActive(TBool state) {
  if (state) {
    consumeManualEdits();
    if (!prepareEngine()) return kResultFalse;
    dataExchange.onActivate(processSetup);
  } else {
    dataExchange.onDeactivate();
    core.reset();
    audioPath.reset();
  }
  return AudioEffect::setActive(state);
}

tresult PLUGIN_API Processor::setProcessing(TBool state) {
  if (state) {
    core.reset();
    audioPath.reset();
  }
  spectrumWasRequested = false;
  processedSamples = 0;
  return kResultOk;
}

uint32 PLUGIN_API Processor::getLatencySamples() { return latency.load(); }

uint32 PLUGIN_API Processor::getTailSamples() { return 0; }

tresult PLUGIN_API Processor::getState(IBStream* state) {
  return encode_state(state, exchange.snapshot()) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::setState(IBStream* state) {
  RawState decoded{};
  if (!decode_state(state, decoded)) return kResultFalse;
  exchange.postHostState(decoded);
  return kResultOk;
}

void Processor::consumeManualEdits() noexcept {
  // Read before the edits are taken: every edit up to this serial is in the mailboxes by now.
  const std::uint32_t serial = receivedEditSerial.load(std::memory_order_acquire);
  if (exchange.consume(model)) modelDirty = true;
  editsTaken = serial;
}

void Processor::publishState() noexcept { exchange.publish(model.snapshot()); }

}  // namespace orq::qelm
