// Whole-processor cost through IAudioProcessor::process, stereo, 256-sample blocks:
// - process/<rate>/<oversample k>/<resolution r>: steady processing at every quality setting;
// - node_automation/<rate>/<k>/<r>: one block that carries a node automation, so the engine
//   assets are rebuilt on the audio thread before the block is processed.
// real_time_factor is CPU time per second of audio (below 1 keeps up with real time on one core).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "parameters/value_mapping.h"
#include "plugin/processor/host_doubles.h"
#include "support/looped_processor.h"

namespace {

using namespace orq::qelm;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 256;

// A stereo processor set up for rate with the given quality, processing on; the output is kept
// from being optimized away.
class BenchProcessor {
 public:
  BenchProcessor(double rate, float oversample, float resolution)
      : looped_(rate, oversample, resolution, kBlock) {}

  [[nodiscard]] bool ok() const { return looped_.ok(); }
  [[nodiscard]] double rate() const { return looped_.rate(); }

  bool block(IParameterChanges* changes = nullptr) {
    const bool processed = looped_.block(changes);
    benchmark::DoNotOptimize(looped_.output());
    return processed;
  }

 private:
  bench::LoopedProcessor looped_;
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
