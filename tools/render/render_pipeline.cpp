#include "render_pipeline.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "analysis_stage.h"
#include "render_error.h"
#include "renderer.h"

namespace orq::render {

namespace {

constexpr std::size_t kChunkFrames = 32768;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall time per phase, and the CPU time of the plug-in's processing.
class PhaseClock {
public:
    template <typename Work>
    void time(Phase phase, Work&& work)
    {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = phase == Phase::rendering ? threadCpuSeconds() : 0.0;
        work();
        times[phase] += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (phase == Phase::rendering)
            renderCpuSeconds += threadCpuSeconds() - cpuStarted;
    }
    PhaseTimes times;
    double renderCpuSeconds = 0.0;
};

void clear(Audio& audio)
{
    for (auto& channel : audio.channels)
        channel.clear();
}

} // namespace

std::string PhaseTimes::text(double atLeast) const
{
    std::string out;
    for (std::size_t i = 0; i < kPhaseCount; ++i) {
        if (seconds[i] < atLeast || seconds[i] <= 0.0)
            continue;
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.1f s", out.empty() ? "" : ", ", kPhaseNames[i], seconds[i]);
        out += part;
    }
    return out;
}

PipelineResult runPipeline(const PipelineInput& in)
{
    const double fileRate = in.input.sampleRate();
    const bool resampling = in.processRate != fileRate;
    const double ratio = in.processRate / fileRate;
    const std::size_t expected = in.input.frames();
    const auto expectedProcessed = static_cast<std::size_t>(std::llround(static_cast<double>(expected) * ratio));

    AlignedRenderer renderer(in.session, in.mainChannels, in.keyChannels, in.block);
    std::optional<StreamResampler> up, keyUp, down;
    if (resampling) {
        up.emplace(in.mainChannels, ratio);
        down.emplace(in.mainChannels, 1.0 / ratio);
        if (in.sidechain != nullptr)
            keyUp.emplace(in.sidechain->channels(), ratio);
    }
    // Gain reduction is what the plug-in did: its own input against its own output, at the rate it
    // ran at, and only up to the file's own Nyquist frequency (above it lies the resampler's edge).
    // Measuring and writing run beside the render loop; the loop waits only when they fall behind.
    AnalysisStage stage(in.mainChannels, fileRate, in.processRate, expectedProcessed,
                        std::min(fileRate, in.processRate) / 2.0, in.output);

    PipelineResult result;
    PhaseClock clock;
    // Work beside the loop costs wall time only where the loop waited for it, shared out between
    // analysing and writing as the stage's own time was.
    const auto phases = [&] {
        PhaseTimes times = clock.times;
        const double analysing = stage.analysingSeconds(), writing = stage.writingSeconds();
        const double busy = analysing + writing;
        if (busy > 0.0) {
            times[Phase::analysing] += stage.waitedSeconds() * analysing / busy;
            times[Phase::writing] += stage.waitedSeconds() * writing / busy;
        }
        return times;
    };
    Audio key, processedKey;
    std::size_t keyRead = 0;

    // Hands a chunk over once the plug-in's output is back at the file's rate; the output ends
    // where the input does.
    const auto handOver = [&](StageChunk& chunk, bool last) {
        if (down) {
            clock.time(Phase::resampling, [&] {
                down->add(chunk.pluginOutput, chunk.fileOutput);
                if (last)
                    down->finish(in.input.framesRead(), chunk.fileOutput);
            });
        }
        chunk.outputFrames = std::min(chunk.output().frames(), in.input.framesRead() - result.frames);
        result.frames += chunk.outputFrames;
        stage.submit();
    };
    const auto feedKey = [&](std::size_t frames, bool last) {
        if (in.sidechain == nullptr)
            return;
        while (frames > 0) {
            std::size_t got = 0;
            clock.time(Phase::reading, [&] { got = in.sidechain->read(key, std::min(frames, kChunkFrames)); });
            if (got == 0)
                break;
            keyRead += got;
            frames -= got;
            if (keyUp) {
                clock.time(Phase::resampling, [&] { keyUp->add(key, processedKey); });
                renderer.addKey(processedKey);
                clear(processedKey);
            } else {
                renderer.addKey(key);
            }
        }
        if (last && keyUp) {
            clock.time(Phase::resampling, [&] {
                keyUp->finish(static_cast<std::size_t>(std::llround(static_cast<double>(keyRead) * ratio)),
                              processedKey);
            });
            renderer.addKey(processedKey);
        }
    };

    StageChunk* chunk = nullptr;
    for (;;) {
        chunk = &stage.next();
        const std::size_t want = std::min(kChunkFrames, expected - std::min(expected, in.input.framesRead()));
        std::size_t got = 0;
        clock.time(Phase::reading, [&] { got = want > 0 ? in.input.read(chunk->fileInput, want) : 0; });
        if (got == 0)
            break;
        feedKey(got, false);
        const Audio* toPlugin = &chunk->fileInput;
        if (up) {
            clock.time(Phase::resampling, [&] { up->add(chunk->fileInput, chunk->pluginInput); });
            toPlugin = &chunk->pluginInput;
        }
        clock.time(Phase::rendering, [&] { renderer.addMain(*toPlugin, chunk->pluginOutput); });
        handOver(*chunk, false);
        if (in.progress)
            in.progress(static_cast<double>(in.input.framesRead()) / static_cast<double>(std::max<std::size_t>(expected, 1)),
                        phases());
    }
    in.input.checkComplete(in.allowTruncated);
    if (in.input.framesRead() == 0)
        return result;
    if (in.sidechain != nullptr && keyRead < in.input.framesRead()) {
        in.sidechain->checkComplete(in.allowTruncated);
        throw RenderError(kExitInput, "sidechain \"" + in.sidechain->path().string() +
                                          "\" is shorter than the input (" + std::to_string(keyRead) + " against " +
                                          std::to_string(in.input.framesRead()) +
                                          " samples); it must cover the whole input");
    }

    // The end, in the chunk the loop last took (nothing was read into it): the key's samples
    // under the plug-in's tail, the converters drained, the tail flushed.
    const std::size_t latency = static_cast<std::size_t>(std::max(0, in.session.latencySamples()));
    feedKey(static_cast<std::size_t>(std::ceil(static_cast<double>(latency) / ratio)) + 1, true);
    if (up) {
        clock.time(Phase::resampling, [&] {
            up->finish(static_cast<std::size_t>(std::llround(static_cast<double>(in.input.framesRead()) * ratio)),
                       chunk->pluginInput);
        });
        clock.time(Phase::rendering, [&] { renderer.addMain(chunk->pluginInput, chunk->pluginOutput); });
    }
    clock.time(Phase::rendering, [&] { renderer.finish(chunk->pluginOutput); });
    handOver(*chunk, true);

    stage.drain();
    clock.time(Phase::analysing, [&] {
        StageResult figures = stage.result();
        result.inputLoudness = figures.inputLoudness;
        result.outputLoudness = figures.outputLoudness;
        result.comparison = std::move(figures.comparison);
    });
    result.renderSeconds = clock.times[Phase::rendering];
    result.renderCpuSeconds = clock.renderCpuSeconds;
    result.phases = phases();
    return result;
}

} // namespace orq::render
