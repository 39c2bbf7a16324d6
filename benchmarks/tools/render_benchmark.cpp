// Offline rendering as plyvo-render does it: the module loaded, processor and controller connected,
// offline set-up, 10 seconds of stereo noise with drifting tones at 48 kHz rendered in blocks of
// 512 with the latency removed. Only the rendering is timed.
// - render/factory: the factory settings (offline: the real-time quality, 1x normal);
// - render/4x_ultra: "Offline Oversample" 4x and "Offline Resolution" ultra.
// real_time_factor is CPU time per second of audio; times_real_time is its inverse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "audio_file.h"
#include "parameter_text.h"
#include "plugin_session.h"
#include "renderer.h"

namespace {

using namespace orq::render;

Audio testSignal(double seconds)
{
    Audio audio;
    audio.sampleRate = 48000.0;
    const auto length = static_cast<std::size_t>(seconds * audio.sampleRate);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int c = 0; c < 2; ++c) {
        std::vector<float> channel(length);
        for (std::size_t t = 0; t < length; ++t) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const double time = static_cast<double>(t) / audio.sampleRate;
            const double noise = static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
            const double drift = 3000.0 + 200.0 * std::sin(2.0 * std::numbers::pi * time / 5.0);
            channel[t] = static_cast<float>(0.1 * noise + 0.3 * std::sin(2.0 * std::numbers::pi * drift * time));
        }
        audio.channels.push_back(std::move(channel));
    }
    return audio;
}

void render(benchmark::State& state, std::vector<std::string> settings)
{
    const Audio input = testSignal(10.0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            PluginSession session(ORQ_PLUGIN_BUNDLE);
            for (const std::string& setting : settings)
                applySetting(session, setting);
            session.start({input.sampleRate, 2, 0, 512});
            state.ResumeTiming();
            const Audio output = renderAligned(session, input, nullptr, 512);
            benchmark::DoNotOptimize(output.channels[0].data());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const double audioSeconds = input.seconds() * static_cast<double>(state.iterations());
    // Rates divide by the timed CPU seconds: audio / CPU, inverted for CPU / audio.
    state.counters["real_time_factor"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["times_real_time"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(render, factory, std::vector<std::string>{})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(render, 4x_ultra,
                  std::vector<std::string>{"Offline Oversample=4x", "Offline Resolution=ultra"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
