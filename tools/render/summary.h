// The summary of a render, as text for people and as JSON for scripts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analysis.h"

namespace orq::render {

struct Summary {
    std::string plugin, input, output, sidechain;
    double sampleRate = 0.0;
    double processedRate = 0.0; // differs from sampleRate when the render was resampled
    int channels = 0;
    double seconds = 0.0;
    int latencySamples = 0;
    int block = 0;
    std::vector<std::pair<std::string, std::string>> settings; // title, host text; those off their default
    Loudness inputLoudness, outputLoudness;
    std::vector<ReductionPeak> reductions;
    double renderSeconds = 0.0;    // wall time of the processing itself
    double renderCpuSeconds = 0.0; // its CPU time (one thread)
    double wallSeconds = 0.0;      // the whole run: loading, reading, rendering, analysing, writing
    std::vector<std::pair<std::string, double>> phases; // where the wall time went: name, seconds
    std::vector<std::string> pictures;
};

std::string summaryText(const Summary& summary);
std::string summaryJson(const Summary& summary);

} // namespace orq::render
