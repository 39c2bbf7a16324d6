#pragma once
// The plug-in's VST 3 audio processor: buses, set-up and activation toward the host, the audio
// callback, the engine configured from the parameters, and the thread-safe exchange of parameter
// values with the host's UI thread.
//
// The implementation is split by job: processor.cpp (the component toward the host),
// processor_messages.cpp (messages from the controller), processing_loop.cpp (the audio callback
// toward the host's buses), engine_configuration.cpp (preparing and updating the engine) and
// spectrum_sender.cpp (the spectrum packets streamed to the controller). The audio path itself,
// without the SDK, is AudioPath (audio_path.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/assets/engine_assets.h"
#include "engine/composite/prepared_audio_core.h"
#include "parameters/parameter_model.h"
#include "parameters/parameter_table.h"
#include "plugin/processor/audio_path.h"
#include "plugin/processor/engine_settings.h"
#include "plugin/processor/parameter_exchange.h"
#include "plugin/spectrum_packet.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace orq::qelm {

class Processor : public Steinberg::Vst::AudioEffect {
 public:
  Processor();
  ~Processor() override;

  // The factory's create function: a new processor as its IAudioProcessor, or null if
  // construction failed.
  static Steinberg::FUnknown* createInstance(void* context);

  // IPluginBase / IComponent / IConnectionPoint
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;

  // IAudioProcessor
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                   Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override;
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
  Steinberg::uint32 PLUGIN_API getLatencySamples() override;
  Steinberg::uint32 PLUGIN_API getTailSamples() override;
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

  // The spectrum queue's configuration: one packet per block, kSpectrumQueueBlockCount blocks,
  // context kSpectrumQueueContext; no queue for offline rendering.
  static bool configureSpectrumQueue(Steinberg::Vst::DataExchangeHandler::Config& config,
                                     const Steinberg::Vst::ProcessSetup& setup);

  // The core's display callback (AudioPath::captureDisplayGain) for a caller that holds the
  // processor: context is the processor.
  static void captureDisplayGain(void* context, std::uint32_t channel, const float* gains,
                                 std::uint64_t count) noexcept;

  // Read-only views for diagnostics and tests; owned by the audio thread while processing runs.
  [[nodiscard]] bool isEngineReady() const noexcept { return engineReady; }
  [[nodiscard]] bool hasUnappliedChanges() const noexcept { return modelDirty; }
  [[nodiscard]] RawState modelValues() const noexcept { return model.snapshot(); }
  [[nodiscard]] const engine_assets::EngineAssets& engineAssets() const noexcept { return assets; }
  [[nodiscard]] const audition_math::AuditionPostFilter& auditionFilter() const noexcept {
    return audioPath.audition();
  }
  [[nodiscard]] std::span<const float> displayGainRow(std::size_t channel) const noexcept {
    return audioPath.displayGain(channel);
  }
  [[nodiscard]] std::uint64_t displayGainFrames() const noexcept { return audioPath.gainFrames(); }
  [[nodiscard]] bool spectrumIsRequested() const noexcept {
    return spectrumRequested.load(std::memory_order_relaxed);
  }
  [[nodiscard]] std::uint64_t spectrumSequence() const noexcept { return packetSequence; }
  // The serial of the controller's newest edit that the model has taken (0 before any).
  [[nodiscard]] std::uint32_t takenEditSerial() const noexcept { return editsTaken; }
  // The spectrum queue, for hosts and tests that drive its message form from their UI thread
  // (flush) where no UI timer exists.
  [[nodiscard]] Steinberg::Vst::DataExchangeHandler& spectrumQueue() noexcept {
    return dataExchange;
  }

 private:
  // processing_loop.cpp
  bool processSegment(Steinberg::Vst::ProcessData& data, const AudioRouting& routing,
                      Steinberg::int32 offset, Steinberg::int32 count) noexcept;
  void applyParameterChanges(Steinberg::Vst::IParameterChanges* changes) noexcept;

  // engine_configuration.cpp
  bool configureAudition(const RawState& s) noexcept;
  [[nodiscard]] ProcessorLayout currentLayout() const noexcept;
  bool prepareEngine() noexcept;
  bool applyModel(bool allowPrepare) noexcept;

  // processor_messages.cpp: one RawEdit's index and value, validated and posted.
  Steinberg::tresult receiveRawEdit(Steinberg::Vst::IAttributeList& attributes) noexcept;

  // processor.cpp
  void consumeManualEdits() noexcept;
  void publishState() noexcept;

  // spectrum_sender.cpp: at most one packet per call, about 60 per second of audio while the
  // stream is requested.
  void sendSpectrum() noexcept;
  void fillSpectrumPoints(SpectrumPacket& packet, const RawState& s) const noexcept;

  ParameterModel model;
  engine_assets::EngineAssets assets;
  composite::PreparedAudioCore core;
  std::vector<float> binInput;  // N/2 + 1 zeros: the engine assets' correction input
  ParameterExchange exchange;
  std::atomic<bool> spectrumRequested{false};
  // The serial of the newest RawEdit or StateRestored message received (UI thread), and of the
  // newest one the model has taken (audio or set-up thread); the packets carry the latter to the
  // controller.
  std::atomic<std::uint32_t> receivedEditSerial{0};
  std::uint32_t editsTaken = 0;
  // Buffers, delay lines, audition filter, peaks and display gains; captures while the spectrum
  // stream is requested.
  AudioPath audioPath{spectrumRequested};
  Steinberg::Vst::DataExchangeHandler dataExchange{
      static_cast<Steinberg::Vst::IAudioProcessor*>(this), &Processor::configureSpectrumQueue};
  bool spectrumWasRequested = false;  // spectrumRequested as the previous send saw it
  bool engineReady = false;
  bool modelDirty = true;
  // The latency F, published for getLatencySamples, which hosts call from another thread than the
  // one that prepares the engine.
  std::atomic<std::uint32_t> latency{2048};
  double sampleRate = 48000.0;
  std::int32_t processMode = Steinberg::Vst::kRealtime;
  std::int64_t mainChannels = 2;
  std::int64_t sidechainChannels = 2;
  std::atomic<std::int64_t> maxBlock{256};
  std::uint64_t processedSamples = 0;  // since processing was last switched
  std::uint64_t packetSequence = 0;    // spectrum packets filled so far
  RawState preparedState{};            // the values the engine was last configured from
  SpectrumPacket outgoing{};           // a packet is built here, then copied into its block
};

}  // namespace orq::qelm
