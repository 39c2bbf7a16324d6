// The audio callback: host parameter changes, buffer checks, the engine update, and per segment
// of at most B samples the input encoding, the core, and the output-side features (sidechain
// solo, band-solo audition filter, mid/side decoding, host bypass, peak metering).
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

bool on(const ParameterModel& model, ParameterIndex parameter) noexcept {
  return model.getRaw(to_index(parameter)) >= 0.5f;
}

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

// Left/right to mid/side in place, without the factor 1/2 (the decoder applies it).
void encodeMidSide(std::span<float> first, std::span<float> second) noexcept {
  for (std::size_t j = 0; j < first.size(); ++j) {
    const float sum = first[j] + second[j];
    second[j] = first[j] - second[j];
    first[j] = sum;
  }
}

}  // namespace

tresult PLUGIN_API Processor::process(ProcessData& data) {
  consumeManualEdits();
  applyParameterChanges(data.inputParameterChanges);

  // After a refused set-up the engine would run for another rate than the host's.
  if (!setupAccepted || data.numSamples < 0 || data.symbolicSampleSize != kSample32) {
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

  for (int32 position = 0; position < data.numSamples;) {
    const std::int64_t block = maxBlock.load(std::memory_order_relaxed);
    if (block <= 0) return kResultFalse;
    const auto length =
        static_cast<int32>(std::min<std::int64_t>(block, data.numSamples - position));
    if (!processSegment(data, position, length)) return kResultFalse;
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

bool Processor::processSegment(ProcessData& data, int32 offset, int32 count) noexcept {
  const auto n = static_cast<std::size_t>(count);
  if (count <= 0 || n > mainPlanar[0].size()) return false;

  const bool stereo = mainChannels == 2;
  const bool midSide = stereo && on(model, ParameterIndex::StereoMode);
  const bool sidechainSolo = on(model, ParameterIndex::SidechainSoloOn);
  const bool useSidechain = on(model, ParameterIndex::Sidechain) || sidechainSolo;
  const float selectedBand = model.getRaw(to_index(ParameterIndex::SelectedBand));
  const bool bandSolo =
      on(model, ParameterIndex::BandSoloOn) && selectedBand >= 0.0f && selectedBand < 6.0f;
  const bool hostBypass = on(model, ParameterIndex::HostBypass);
  const auto channels = static_cast<std::size_t>(mainChannels);

  const auto segment = [n](std::vector<float>& v) { return std::span<float>(v.data(), n); };

  // Input stage: the raw main input, then the key (main or sidechain), both encoded.
  const AudioBusBuffers* mainBus = inputBus(data, 0);
  readChannel(mainBus, 0, true, offset, segment(dryInput[0]));
  readChannel(mainBus, 1, stereo, offset, segment(dryInput[1]));
  if (useSidechain) {
    const AudioBusBuffers* sidechainBus = inputBus(data, 1);
    readChannel(sidechainBus, 0, true, offset, segment(keyPlanar[0]));
    readChannel(sidechainBus, 1, sidechainChannels == 2, offset, segment(keyPlanar[1]));
    if (!stereo && sidechainChannels == 2) {
      for (std::size_t j = 0; j < n; ++j)
        keyPlanar[0][j] = (keyPlanar[0][j] + keyPlanar[1][j]) * 0.5f;
    }
  } else {
    std::copy_n(dryInput[0].begin(), n, keyPlanar[0].begin());
    std::copy_n(dryInput[1].begin(), n, keyPlanar[1].begin());
  }
  std::copy_n(dryInput[0].begin(), n, mainPlanar[0].begin());
  std::copy_n(dryInput[1].begin(), n, mainPlanar[1].begin());
  if (midSide) {
    encodeMidSide(segment(mainPlanar[0]), segment(mainPlanar[1]));
    encodeMidSide(segment(keyPlanar[0]), segment(keyPlanar[1]));
  }

  // Core: input trim, detection, depth, mix, trim, delta and the user's bypass.
  std::array<std::span<const float>, 2> main{};
  std::array<std::span<const float>, 2> key{};
  std::array<std::span<float>, 2> processed{};
  for (std::size_t c = 0; c < channels; ++c) {
    main[c] = segment(mainPlanar[c]);
    key[c] = segment(keyPlanar[c]);
    processed[c] = segment(corePlanar[c]);
  }
  if (core.process_planar(std::span(main.data(), channels), std::span(key.data(), channels),
                          std::span(processed.data(), channels), n) != composite::Status::ok) {
    return false;
  }

  // Output stage.
  audition_math::ExplicitBiquad* filter = nullptr;
  if (bandSolo) {
    if (!audition.biquad || !audition.biquad->valid) return false;
    filter = &*audition.biquad;
  }
  float* out0 = data.outputs[0].channelBuffers32[0] + offset;
  float* out1 = stereo ? data.outputs[0].channelBuffers32[1] + offset : nullptr;
  const std::size_t frame = keyDelay[0].size();
  for (std::size_t j = 0; j < n; ++j) {
    const auto position = static_cast<std::size_t>(delayPosition);
    const float delayedKey0 = keyDelay[0][position];
    const float delayedKey1 = keyDelay[1][position];
    const float delayedDry0 = dryDelay[0][position];
    const float delayedDry1 = dryDelay[1][position];
    for (std::size_t c = 0; c < channels; ++c) {
      keyDelay[c][position] = keyPlanar[c][j];
      dryDelay[c][position] = dryInput[c][j];
    }
    delayPosition = (position + 1) % frame;

    // Sidechain solo: the key signal, delayed like the processed output.
    float a = sidechainSolo ? delayedKey0 : corePlanar[0][j];
    float b = sidechainSolo ? delayedKey1 : (stereo ? corePlanar[1][j] : 0.0f);
    if (filter != nullptr) {
      a = static_cast<float>(filter->process_sample(0, static_cast<double>(a)));
      if (stereo) b = static_cast<float>(filter->process_sample(1, static_cast<double>(b)));
    }
    float o0 = midSide ? (a + b) * 0.5f : a;
    float o1 = midSide ? (a - b) * 0.5f : b;
    if (hostBypass) {  // the untouched input, as late as the processed signal
      o0 = delayedDry0;
      o1 = delayedDry1;
    }
    peakLevel[0] = std::max(peakLevel[0], std::fabs(o0));
    out0[j] = o0;
    if (out1 != nullptr) {
      peakLevel[1] = std::max(peakLevel[1], std::fabs(o1));
      out1[j] = o1;
    }
    filledSamples = std::min<std::uint64_t>(filledSamples + 1, frame);
  }

  processedSamples += n;
  return true;
}

void Processor::captureDisplayGain(void* context, std::uint32_t channel, const float* gains,
                                   std::uint64_t count) noexcept {
  auto& self = *static_cast<Processor*>(context);
  if (channel > 1 || !self.spectrumRequested.load(std::memory_order_relaxed)) return;
  std::vector<float>& row = self.displayGain[channel];
  if (gains == nullptr || count != row.size()) return;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (gains[i] < row[i]) row[i] = gains[i];  // a NaN gain keeps the stored value
  }
  if (channel == 0) ++self.gainFrames;
}

}  // namespace orq::qelm
