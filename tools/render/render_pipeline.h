// One file through the plug-in as a stream: read a chunk, convert it to the plug-in's rate when it
// runs at another, render it, measure it and write it, so memory stays the same whatever the length.
// Measuring and writing run on a thread of their own (AnalysisStage) while the next chunk renders.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>

#include "analysis.h"
#include "audio_file.h"
#include "plugin_session.h"

namespace orq::render {

// Where the time of a streamed render goes; each chunk passes through them in turn.
enum class Phase { reading, resampling, rendering, analysing, writing };
inline constexpr const char* kPhaseNames[] = {"reading", "resampling", "rendering", "analysing", "writing"};
inline constexpr std::size_t kPhaseCount = std::size(kPhaseNames);

struct PhaseTimes {
    double seconds[kPhaseCount] = {};
    double& operator[](Phase phase) { return seconds[static_cast<std::size_t>(phase)]; }
    // "reading 0.4 s, rendering 1.2 s": the phases that took at least atLeast seconds.
    std::string text(double atLeast) const;
};

struct PipelineInput {
    AudioSource& input;
    AudioSource* sidechain = nullptr; // at least as long as the input, at its rate
    PluginSession& session;           // started with the layout below
    int mainChannels = 1, keyChannels = 0, block = 512;
    double processRate = 0.0;         // the plug-in's rate; the input's own unless resampled
    bool allowTruncated = false;
    AudioSink* output = nullptr;      // written but not committed; may be null
    std::function<void(double, const PhaseTimes&)> progress; // the fraction of the input done so far
};

struct PipelineResult {
    std::size_t frames = 0; // input frames rendered (and written)
    Loudness inputLoudness, outputLoudness;
    SpectralComparison comparison; // the plug-in's own input against its output, at its rate
    double renderSeconds = 0.0, renderCpuSeconds = 0.0; // inside the plug-in's processing only
    // Wall time per phase; analysing and writing count the time the loop waited for them. Writing
    // does not include the final commit.
    PhaseTimes phases;
};

// Throws RenderError for an input that ends early (unless allowed), a refused block or a failed write.
PipelineResult runPipeline(const PipelineInput& in);

} // namespace orq::render
