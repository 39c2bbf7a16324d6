#pragma once
// A stereo processor as a host drives it for measuring: set up for a rate, a block size and a
// quality (oversample and resolution values), processing on, fed two seconds of noise with a 3 kHz
// resonance in a loop. Shared by the benchmark and the timing program (either toolchain: it needs
// no benchmark library).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "parameters/state_stream.h"
#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/processor/processor.h"
#include "public.sdk/source/common/memorystream.h"

namespace orq::qelm::bench {

class LoopedProcessor {
 public:
  // The block size divides 256 (the loop's length is a multiple of 256 samples).
  LoopedProcessor(double rate, float oversample, float resolution, Steinberg::int32 block)
      : processor_(Steinberg::owned(new Processor())), rate_(rate), block_(block) {
    using namespace Steinberg;
    ok_ = processor_->initialize(nullptr) == kResultOk;
    RawState state = factory_raw_state();
    state[to_index(ParameterIndex::Oversample)] = oversample;
    state[to_index(ParameterIndex::Resolution)] = resolution;
    MemoryStream stream;
    ok_ = ok_ && encode_state(&stream, state);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    ok_ = ok_ && processor_->setState(&stream) == kResultOk;
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, block, rate};
    ok_ = ok_ && processor_->setupProcessing(setup) == kResultOk;
    ok_ = ok_ && processor_->setActive(true) == kResultOk;
    ok_ = ok_ && processor_->setProcessing(true) == kResultOk;

    const auto length = static_cast<std::size_t>(2.0 * rate) / 256 * 256;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (auto& channel : input_) {
      channel.resize(length);
      for (std::size_t t = 0; t < length; ++t) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const double noise = static_cast<double>(seed >> 11) * 0x1.0p-52 - 1.0;
        channel[t] = static_cast<float>(
            0.1 * noise +
            0.3 * std::sin(2.0 * std::numbers::pi * 3000.0 * static_cast<double>(t) / rate));
      }
    }
    for (auto& channel : output_) channel.assign(static_cast<std::size_t>(block), 0.0f);
  }
  ~LoopedProcessor() {
    processor_->setProcessing(false);
    processor_->setActive(false);
    processor_->terminate();
  }
  LoopedProcessor(const LoopedProcessor&) = delete;
  LoopedProcessor& operator=(const LoopedProcessor&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] double rate() const { return rate_; }
  [[nodiscard]] Steinberg::int32 block_size() const { return block_; }
  [[nodiscard]] const float* output() const { return output_[0].data(); }

  // One block of the loop, with the given parameter changes; whether process() succeeded.
  bool block(Steinberg::Vst::IParameterChanges* changes = nullptr) {
    using namespace Steinberg::Vst;
    std::array<float*, 2> in{input_[0].data() + position_, input_[1].data() + position_};
    std::array<float*, 2> out{output_[0].data(), output_[1].data()};
    AudioBusBuffers input = test_plugin::busBuffers(2, in.data());
    AudioBusBuffers output = test_plugin::busBuffers(2, out.data());
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = block_;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    const bool processed = processor_->process(data) == Steinberg::kResultOk;
    position_ = (position_ + static_cast<std::size_t>(block_)) % input_[0].size();
    return processed;
  }

 private:
  Steinberg::IPtr<Processor> processor_;
  double rate_;
  Steinberg::int32 block_;
  bool ok_ = false;
  std::array<std::vector<float>, 2> input_;
  std::array<std::vector<float>, 2> output_;
  std::size_t position_ = 0;
};

}  // namespace orq::qelm::bench
