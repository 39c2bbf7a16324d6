// Whole-processor cost through IAudioProcessor::process, stereo, 256-sample blocks:
// - process/<rate>/<oversample k>/<resolution r>: steady processing at every quality setting;
// - node_automation/<rate>/<k>/<r>: one block that carries a node automation, so the engine
//   assets are rebuilt on the audio thread before the block is processed.
// real_time_factor is CPU time per second of audio (below 1 keeps up with real time on one core).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "parameters/state_stream.h"
#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "plugin/processor/processor.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using namespace orq::qelm;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 256;

// A stereo processor set up for rate with the given quality, processing on.
class BenchProcessor {
 public:
  BenchProcessor(double rate, float oversample, float resolution)
      : processor_(owned(new Processor())), rate_(rate) {
    ok_ = processor_->initialize(nullptr) == kResultOk;
    RawState state = factory_raw_state();
    state[to_index(ParameterIndex::Oversample)] = oversample;
    state[to_index(ParameterIndex::Resolution)] = resolution;
    MemoryStream stream;
    ok_ = ok_ && encode_state(&stream, state);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    ok_ = ok_ && processor_->setState(&stream) == kResultOk;
    ProcessSetup setup{kRealtime, kSample32, kBlock, rate};
    ok_ = ok_ && processor_->setupProcessing(setup) == kResultOk;
    ok_ = ok_ && processor_->setActive(true) == kResultOk;
    ok_ = ok_ && processor_->setProcessing(true) == kResultOk;

    // Two seconds of noise with a 3 kHz resonance, played in a loop.
    const auto length = static_cast<std::size_t>(2.0 * rate) / kBlock * kBlock;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (auto& channel : input_) {
      channel.resize(length);
      for (std::size_t t = 0; t < length; ++t) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const double noise = static_cast<double>(seed >> 11) * 0x1.0p-52 - 1.0;
        channel[t] =
            static_cast<float>(0.1 * noise + 0.3 * std::sin(2.0 * std::numbers::pi * 3000.0 *
                                                            static_cast<double>(t) / rate));
      }
    }
    for (auto& channel : output_) channel.assign(kBlock, 0.0f);
  }

  ~BenchProcessor() {
    processor_->setProcessing(false);
    processor_->setActive(false);
    processor_->terminate();
  }

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] double rate() const { return rate_; }

  bool block(IParameterChanges* changes = nullptr) {
    std::array<float*, 2> in{input_[0].data() + position_, input_[1].data() + position_};
    std::array<float*, 2> out{output_[0].data(), output_[1].data()};
    AudioBusBuffers input = test_plugin::busBuffers(2, in.data());
    AudioBusBuffers output = test_plugin::busBuffers(2, out.data());
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    const bool processed = processor_->process(data) == kResultOk;
    benchmark::DoNotOptimize(output_[0].data());
    position_ = (position_ + kBlock) % input_[0].size();
    return processed;
  }

 private:
  IPtr<Processor> processor_;
  double rate_;
  bool ok_ = false;
  std::array<std::vector<float>, 2> input_;
  std::array<std::vector<float>, 2> output_;
  std::size_t position_ = 0;
};

void setRealTimeFactor(benchmark::State& state, double rate) {
  const double seconds = static_cast<double>(state.iterations()) * kBlock / rate;
  state.counters["real_time_factor"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void process(benchmark::State& state) {
  BenchProcessor p(static_cast<double>(state.range(0)), static_cast<float>(state.range(1)),
                   static_cast<float>(state.range(2)));
  if (!p.ok()) state.SkipWithError("set-up failed");
  for (int i = 0; i < 64; ++i) p.block();  // past the first frames
  for (auto _ : state) {
    if (!p.block()) state.SkipWithError("process failed");
  }
  setRealTimeFactor(state, p.rate());
}

void node_automation(benchmark::State& state) {
  BenchProcessor p(static_cast<double>(state.range(0)), static_cast<float>(state.range(1)),
                   static_cast<float>(state.range(2)));
  if (!p.ok()) state.SkipWithError("set-up failed");
  for (int i = 0; i < 64; ++i) p.block();
  // Band 2's frequency moves between two values, one automation point per block.
  constexpr auto kBand2Freq =
      static_cast<ParamID>(kParameterIdBase + to_index(ParameterIndex::Band2Freq));
  std::array<double, 2> values{};
  if (!raw_to_normalized(to_index(ParameterIndex::Band2Freq), 2500.0f, values[0]) ||
      !raw_to_normalized(to_index(ParameterIndex::Band2Freq), 2700.0f, values[1])) {
    state.SkipWithError("no normalized value");
  }
  std::array<test_plugin::ParameterChanges, 2> changes{
      test_plugin::ParameterChanges({test_plugin::ParameterQueue(kBand2Freq, {{0, values[0]}})}),
      test_plugin::ParameterChanges({test_plugin::ParameterQueue(kBand2Freq, {{0, values[1]}})})};
  std::size_t turn = 0;
  for (auto _ : state) {
    if (!p.block(&changes[++turn % 2])) state.SkipWithError("process failed");
  }
  setRealTimeFactor(state, p.rate());
}

void qualities(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rate", "k", "r"});
  for (int64_t rate : {48000, 96000}) {
    for (int64_t k = 0; k <= 2; ++k) {
      for (int64_t r = 0; r <= 3; ++r) b->Args({rate, k, r});
    }
  }
}

}  // namespace

BENCHMARK(process)->Apply(qualities)->Unit(benchmark::kMicrosecond);
BENCHMARK(node_automation)->Apply(qualities)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
