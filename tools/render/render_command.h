// One run of the renderer from parsed options: checks, hosting, rendering, files and summary.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orq::render {

struct Summary;
class PluginSession;

struct Options {
    std::vector<std::filesystem::path> inputs; // as given; input is the one being rendered
    std::filesystem::path outDir;              // a batch: every input rendered into this folder
    std::string namePattern = "{name}-treated.{ext}";
    int jobs = 0;                              // files rendered at once; 0: one per core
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

// The pieces a batch shares with a single render. Each throws RenderError.
// The bundle to load: --plugin, then $ORQ_PLYVO_VST3, then the standard VST 3 folders, then the
// one built next to this tool.
std::filesystem::path findBundle(const std::filesystem::path& requested);
// Refuses outputs that would overwrite an input or each other, or that cannot be written.
void checkOutputs(const Options& options);
// The container the output is written in: --format, or else the output's extension (WAV on
// stdout). An unknown extension without --format is refused.
std::string outputContainer(const Options& options);
// Renders options.input through a fresh session and writes every file the options name; returns
// the summary (not printed).
Summary renderFile(const Options& options, PluginSession& session, std::chrono::steady_clock::time_point started,
                   bool showProgress);

} // namespace orq::render
