// One run of the renderer from parsed options: checks, hosting, rendering, files and summary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orq::render {

struct Options {
    std::filesystem::path input, output, plugin, sidechain, state, saveState, savePreset, plot, plotTime, jsonOut;
    std::vector<std::string> settings;
    int block = 512;
    std::string format;
    std::string preset; // a .vstpreset file or the name of one
    std::optional<int> bits;
    bool resample = false, list = false, json = false, quiet = false, overwrite = false;
    bool allowTruncated = false, noClip = false, version = false, listPresets = false;
};

// The bundle built next to the renderer.
std::filesystem::path defaultBundle();

// Runs the command; returns the exit code. Errors are reported on stderr as one line each.
int runCommand(const Options& options);

} // namespace orq::render
