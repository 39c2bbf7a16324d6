// The audio callback: host parameter changes, buffer checks, the engine update, the routing of the
// block, and per segment of at most B samples the host's input buses read into the audio path and
// its output written to the host's output bus.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "plugin/processor/engine_settings.h"
#include "plugin/processor/processor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Input samples are limited to +-kInputLimit (+80 dBFS), far above any real signal. A larger but
// finite sample, as an upstream plug-in that blows up sends on its way to infinity, would make the
// spectra and the detector's values overflow; and the lower the limit, the sooner the detector's
// averages forget such a sample.
constexpr float kInputLimit = 1.0e4f;

float finiteInput(float x) noexcept {
  if (!std::isfinite(x)) return 0.0f;
  return std::clamp(x, -kInputLimit, kInputLimit);
}

// Samples [offset, offset + out.size()) of one channel of a bus, or silence when the bus, the
// channel or its buffer is missing or the host flags the channel as silent. Samples that are not
// finite read as 0; the others are limited to +-kInputLimit.
void readChannel(const AudioBusBuffers* bus, int32 channel, bool wanted, int32 offset,
                 std::span<float> out) noexcept {
  const bool available = wanted && bus != nullptr && channel < bus->numChannels &&
                         ((bus->silenceFlags >> channel) & 1u) == 0 &&
                         bus->channelBuffers32 != nullptr &&
                         bus->channelBuffers32[channel] != nullptr;
  if (!available) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const float* in = bus->channelBuffers32[channel] + offset;
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = finiteInput(in[j]);
}

// Bit c set when channel c of the first count samples is exactly silent (+0 or -0 throughout).
uint64 silentChannels(const AudioBusBuffers& bus, int32 count) noexcept {
  uint64 flags = 0;
  for (int32 c = 0; c < bus.numChannels && c < 64; ++c) {
    const float* samples = bus.channelBuffers32[c];
    if (std::all_of(samples, samples + count, [](float x) { return x == 0.0f; })) {
      flags |= uint64{1} << c;
    }
  }
  return flags;
}

const AudioBusBuffers* inputBus(const ProcessData& data, int32 index) noexcept {
  return data.inputs != nullptr && data.numInputs > index ? &data.inputs[index] : nullptr;
}

}  // namespace

tresult PLUGIN_API Processor::process(ProcessData& data) {
  consumeManualEdits();
  applyParameterChanges(data.inputParameterChanges);

  if (data.numSamples < 0 || data.symbolicSampleSize != kSample32) {
    return kResultFalse;
  }
  if (data.numSamples > 0) {
    if (data.numInputs < 1 || data.numOutputs < 1 || data.inputs == nullptr ||
        data.outputs == nullptr) {
      return kResultFalse;
    }
    AudioBusBuffers& output = data.outputs[0];
    if (data.inputs[0].numChannels != mainChannels || output.numChannels != mainChannels ||
        output.channelBuffers32 == nullptr) {
      return kResultFalse;
    }
    for (int32 c = 0; c < output.numChannels; ++c) {
      if (output.channelBuffers32[c] == nullptr) return kResultFalse;
    }
    output.silenceFlags = 0;
  }

  if (!applyModel(true)) return kResultFalse;
  // A core whose frame failed (values out of any real range) starts again from silence rather
  // than refusing every later block.
  if (core.failed()) core.reset();

  const AudioRouting routing =
      audio_routing(model.snapshot(), static_cast<std::uint64_t>(mainChannels),
                    static_cast<std::uint64_t>(sidechainChannels));
  for (int32 position = 0; position < data.numSamples;) {
    const std::int64_t block = maxBlock.load(std::memory_order_relaxed);
    if (block <= 0) return kResultFalse;
    const auto length =
        static_cast<int32>(std::min<std::int64_t>(block, data.numSamples - position));
    if (!processSegment(data, routing, position, length)) return kResultFalse;
    position += length;
  }
  if (data.numSamples > 0) {
    data.outputs[0].silenceFlags = silentChannels(data.outputs[0], data.numSamples);
  }

  publishState();
  sendSpectrum();
  return kResultOk;
}

void Processor::applyParameterChanges(IParameterChanges* changes) noexcept {
  if (changes == nullptr) return;
  const int32 queues = changes->getParameterCount();
  for (int32 i = 0; i < queues; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const std::size_t index = parameter_index_from_id(queue->getParameterId());
    const int32 points = queue->getPointCount();
    if (index == kNoParameter || points <= 0) continue;
    // Only the last point counts, and from the start of the block.
    int32 sampleOffset = 0;
    ParamValue value = 0.0;
    if (queue->getPoint(points - 1, sampleOffset, value) != kResultOk) continue;
    if (model.setNormalized(index, value)) modelDirty = true;
  }
}

bool Processor::processSegment(ProcessData& data, const AudioRouting& routing, int32 offset,
                               int32 count) noexcept {
  const auto n = static_cast<std::size_t>(count);
  if (count <= 0 || n > audioPath.maxSegment()) return false;

  // The raw main input, and the sidechain when it is the key.
  const AudioPath::Input in = audioPath.input(n);
  const bool stereo = routing.channels == 2;
  const AudioBusBuffers* mainBus = inputBus(data, 0);
  readChannel(mainBus, 0, true, offset, in.main[0]);
  readChannel(mainBus, 1, stereo, offset, in.main[1]);
  if (routing.useSidechain) {
    const AudioBusBuffers* sidechainBus = inputBus(data, 1);
    readChannel(sidechainBus, 0, true, offset, in.sidechain[0]);
    readChannel(sidechainBus, 1, routing.sidechainChannels == 2, offset, in.sidechain[1]);
  }

  std::array<std::span<float>, 2> out{};
  for (std::size_t c = 0; c < routing.channels; ++c) {
    out[c] = std::span<float>(data.outputs[0].channelBuffers32[c] + offset, n);
  }
  if (!audioPath.process(n, routing, core, std::span(out.data(), routing.channels))) return false;

  processedSamples += n;
  return true;
}

void Processor::captureDisplayGain(void* context, std::uint32_t channel, const float* gains,
                                   std::uint64_t count) noexcept {
  AudioPath::captureDisplayGain(&static_cast<Processor*>(context)->audioPath, channel, gains,
                                count);
}

}  // namespace orq::qelm
