// Real-time factor of PreparedAudioCore::process_planar (CPU seconds per second of stereo audio,
// one core) and the cost of one EngineAssets::rebuild, at every oversample index k and resolution
// index r at 48 kHz and at the largest 96 kHz geometry; and the cost of silence after loud input,
// which shows whether decaying detector state slows the engine down; and the finest quality at
// several stereo links and node balances.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/composite/engine_harness.h"

namespace {

using namespace orq::qelm;
using test_engine::Engine;
using test_engine::Signals;

constexpr std::size_t kBlock = 512;

Signals test_signal(std::size_t length) {
  return Signals{
      test_engine::plus_sine(test_engine::pink_noise(length, 1, 0.5f), 3000.0, 0.1f, 48000.0),
      test_engine::plus_sine(test_engine::pink_noise(length, 2, 0.5f), 3000.0, 0.1f, 48000.0)};
}

engine_assets::Geometry geometry_of(const benchmark::State& state) {
  return test_engine::factory_geometry(static_cast<double>(state.range(0)),
                                       static_cast<int>(state.range(1)),
                                       static_cast<int>(state.range(2)), 2, kBlock);
}

void process_planar(benchmark::State& state) {
  Engine engine(geometry_of(state));
  if (engine.prepare() != composite::Status::ok) state.SkipWithError("prepare failed");
  const double rate = engine.geometry.sample_rate;
  const Signals in = test_signal(static_cast<std::size_t>(rate) * 2);
  Signals out = test_engine::silent_like(in);
  const std::size_t length = in[0].size() / kBlock * kBlock;
  std::size_t position = 0;
  for (auto _ : state) {
    if (engine.run(in, in, out, position, position + kBlock) != composite::Status::ok) {
      state.SkipWithError("process failed");
    }
    benchmark::DoNotOptimize(out[0].data());
    position = (position + kBlock) % length;
  }
  const double seconds =
      static_cast<double>(state.iterations()) * static_cast<double>(kBlock) / rate;
  state.counters["real_time_factor"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The finest quality (96 kHz, 4x, ultra) with the stereo link and every node's balance set from
// the arguments (percent): below full link or off centre the two channels' detectors and filters
// differ, so both are computed.
void stereo(benchmark::State& state) {
  engine_assets::PhysicalControls controls = test_engine::factory_controls();
  controls.link = static_cast<float>(state.range(0)) / 100.0f;
  engine_assets::Nodes nodes = test_engine::factory_nodes();
  for (engine_assets::NodeControls& node : nodes) {
    node.balance = static_cast<float>(state.range(1)) / 100.0f;
  }
  Engine engine(test_engine::factory_geometry(96000.0, 2, 3, 2, kBlock), controls, nodes);
  if (engine.prepare() != composite::Status::ok) state.SkipWithError("prepare failed");
  const Signals in = test_signal(96000 * 2);
  Signals out = test_engine::silent_like(in);
  const std::size_t length = in[0].size() / kBlock * kBlock;
  std::size_t position = 0;
  for (auto _ : state) {
    if (engine.run(in, in, out, position, position + kBlock) != composite::Status::ok) {
      state.SkipWithError("process failed");
    }
    benchmark::DoNotOptimize(out[0].data());
    position = (position + kBlock) % length;
  }
  const double seconds = static_cast<double>(state.iterations()) * kBlock / 96000.0;
  state.counters["real_time_factor"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void rebuild(benchmark::State& state) {
  Engine engine(geometry_of(state));
  if (engine.prepare() != composite::Status::ok) state.SkipWithError("prepare failed");
  engine_assets::Nodes nodes = engine.nodes;
  int turn = 0;
  for (auto _ : state) {
    nodes[2].frequency = (++turn % 2 == 0) ? 2500.0f : 2600.0f;
    if (engine.assets.rebuild(engine.controls, nodes, engine.correction) !=
        engine_assets::Status::ok) {
      state.SkipWithError("rebuild failed");
    }
    benchmark::DoNotOptimize(engine.assets.masks().sensitivity[0].data());
  }
}

// Three seconds of silence, timed, after one second of loud input (or of silence) and two more
// seconds of silence from a reset core. By then the detector's decaying averages have reached
// the subnormal range, where they would stay without flushing.
void silence_after(benchmark::State& state) {
  const bool loud = state.range(0) != 0;
  Engine engine(test_engine::factory_geometry(48000.0, 0, 1, 2, kBlock));
  if (engine.prepare() != composite::Status::ok) state.SkipWithError("prepare failed");
  const Signals signal = test_signal(48000);
  const Signals silence(2, test_engine::Signal(3 * 48000, 0.0f));
  Signals out = test_engine::silent_like(silence);
  for (auto _ : state) {
    state.PauseTiming();
    engine.core.reset();
    const Signals& first = loud ? signal : silence;
    if (engine.run(first, first, out, 0, 48000) != composite::Status::ok ||
        engine.run(silence, silence, out, 0, 2 * 48000) != composite::Status::ok) {
      state.SkipWithError("process failed");
    }
    state.ResumeTiming();
    if (engine.run(silence, silence, out, 0, silence[0].size()) != composite::Status::ok) {
      state.SkipWithError("process failed");
    }
    benchmark::DoNotOptimize(out[0].data());
  }
  state.counters["real_time_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 3.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_all() {
  const std::int64_t geometries[][3] = {
      {48000, 0, 0}, {48000, 0, 1}, {48000, 0, 2}, {48000, 0, 3}, {48000, 1, 0},
      {48000, 1, 1}, {48000, 1, 2}, {48000, 1, 3}, {48000, 2, 0}, {48000, 2, 1},
      {48000, 2, 2}, {48000, 2, 3}, {96000, 2, 3},
  };
  for (const auto& g : geometries) {
    benchmark::RegisterBenchmark("process_planar", process_planar)
        ->Args({g[0], g[1], g[2]})
        ->ArgNames({"rate", "k", "r"})
        ->Unit(benchmark::kMicrosecond);
  }
  for (const std::int64_t link : {100, 50, 0}) {
    for (const std::int64_t balance : {50, 30, 0}) {
      benchmark::RegisterBenchmark("stereo_96k_4x_ultra", stereo)
          ->Args({link, balance})
          ->ArgNames({"link", "balance"})
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const auto& g : geometries) {
    benchmark::RegisterBenchmark("rebuild", rebuild)
        ->Args({g[0], g[1], g[2]})
        ->ArgNames({"rate", "k", "r"})
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("silence_after", silence_after)
      ->Arg(0)
      ->Arg(1)
      ->ArgNames({"loud"})
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
