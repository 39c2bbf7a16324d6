/*
 * Takes one command line from parsed options to an exit code. runCommand starts the clock and
 * turns exceptions into messages; run answers listings, hands several inputs or an output folder
 * to runBatch, and otherwise loads the plug-in and calls renderFile. renderFile checks the inputs,
 * sets the plug-in up, picks a rate, sends the audio through runPipeline and writes the results at
 * the end. Failures travel as RenderError with the exit code inside, thrown by the step that finds
 * them, so the cheap checks come before loading and rendering. run owns the PluginSession and
 * passes it down by reference.
 */
#include "render_command.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "analysis.h"
#include "audio_file.h"
#include "parameter_text.h"
#include "plot.h"
#include "plugin_session.h"
#include "preset_folders.h"
#include "printable_text.h"
#include "progress.h"
#include "batch_command.h"
#include "render_error.h"
#include "render_pipeline.h"
#include "summary.h"
#include "vst3_host/loaded_module.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace orq::render {

namespace {

// The rates a host commonly offers; the plug-in is asked which of them it accepts.
constexpr double kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
// A file of exactly 1048576 bytes (1 MiB) still passes; readSmallFile refuses a larger one.
constexpr std::uintmax_t kLargestStateFile = 1 << 20;
// Audio for stdout longer than this gets a note that it is written whole at the end.
constexpr double kLongStdoutSeconds = 600.0;
// libsamplerate converts by at most this ratio in either direction.
constexpr double kLargestResampleRatio = 256.0;

// Adds quotes only. Control characters in the path stay as they are until note or runCommand
// passes the finished message through printable.
std::string quoted(const std::filesystem::path& path)
{
    std::string text = "\"";
    text += path.string();
    text += '"';
    return text;
}

// The whole message goes through printable, so a newline in a file name shows as \x0a and the note
// stays one line. options.quiet drops notes; errors do not come this way.
void note(const Options& options, const std::string& text)
{
    if (!options.quiet)
        std::fprintf(stderr, "plyvo-render: %s\n", printable(text).c_str());
}

// Compares the files themselves, not their spelling, so a link to an input counts as that input.
// Both must exist first: an output often does not yet, and then there is nothing to overwrite.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::exists(a, error) && std::filesystem::exists(b, error) &&
           std::filesystem::equivalent(a, b, error);
}

// Refuses an output that would overwrite an input, or whose folder cannot take a new file.
void checkOutput(const std::filesystem::path& output, const char* option, const Options& options)
{
    // Only --output may skip the file checks as a standard stream. Another option given the same
    // name as --output gets past this line too, but checkOutputs then refuses the pair as one
    // target.
    if (output.empty() || (isStandardStream(output) && output == options.output))
        return;
    const std::filesystem::path presetFile =
        !options.preset.empty() && isPresetFile(options.preset) ? std::filesystem::path(options.preset) : "";
    for (const auto& input : {options.input, options.sidechain, options.state, presetFile}) {
        if (sameFile(output, input))
            throw RenderError(kExitOutput, std::string(option) + " " + quoted(output) +
                                               " names an input file; inputs are never overwritten");
    }
    // A bare name such as out.wav has an empty parent path; the current folder stands in for it.
    const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
    std::error_code error;
    // Asked before the next test, which fails for a file and for a missing folder alike, so that
    // each gets its own message.
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error))
        throw RenderError(kExitOutput, "cannot write " + quoted(output) + ": " + quoted(folder) +
                                           " is a file, not a folder");
    if (!std::filesystem::is_directory(folder, error))
        throw RenderError(kExitOutput, "cannot write " + quoted(output) + ": the folder " + quoted(folder) +
                                           " does not exist");
    if (access(folder.c_str(), W_OK) != 0)
        throw RenderError(kExitOutput, "cannot write " + quoted(output) + ": the folder " + quoted(folder) +
                                           " is not writable");
    if (std::filesystem::is_directory(output, error))
        throw RenderError(kExitOutput, "cannot write " + quoted(output) + ": it is a folder");
    // symlink_status looks at the link itself, so a dangling link also counts as existing and is
    // replaced only on request.
    if (!options.overwrite && std::filesystem::exists(std::filesystem::symlink_status(output, error)))
        throw RenderError(kExitOutput, quoted(output) + " exists; -y (--overwrite) replaces it");
}

// A small file read whole (states and presets); what names it in messages ("state file").
std::vector<std::byte> readSmallFile(const std::filesystem::path& path, const std::string& what,
                                     const std::string& notWhat)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw RenderError(kExitInput, what + " " + quoted(path) + " is a folder");
    if (!std::filesystem::is_regular_file(path, error))
        throw RenderError(kExitInput, what + " " + quoted(path) + " does not exist");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The size is checked before the content is read, so a large file given by mistake is turned
    // away without being loaded.
    if (error || size > kLargestStateFile)
        throw RenderError(kExitInput, what + " " + quoted(path) + " is not " + notWhat + " (" +
                                          std::to_string(size) + " bytes)");
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read from the stream's buffer and leave its state alone, so what this catches
    // is an open that failed.
    if (!in.good() && !in.eof())
        throw RenderError(kExitInput, what + " " + quoted(path) + " cannot be read");
    std::vector<std::byte> blob(bytes.size());
    if (!bytes.empty()) // an empty file has no data pointer to copy from
        std::memcpy(blob.data(), bytes.data(), bytes.size());
    return blob;
}

// --preset: a file, or a name looked up in the preset folders.
void loadPreset(PluginSession& session, const std::string& argument)
{
    // Both ways end in one path, so files and named presets share the size limit and the refusals
    // below. An unknown name is a usage error, an unreadable file an input error.
    std::filesystem::path file = argument;
    if (!isPresetFile(argument)) {
        const std::optional<NamedPreset> named = findPreset(argument);
        if (!named) {
            std::string folders;
            for (const std::filesystem::path& folder : presetFolders())
                folders += (folders.empty() ? "" : ", ") + quoted(folder);
            throw RenderError(kExitUsage, "no preset named \"" + argument + "\" (looked in " + folders +
                                              "); --presets lists those there are");
        }
        file = named->file;
    }
    const std::vector<std::byte> bytes = readSmallFile(file, "preset", "a VST 3 preset");
    session.loadPreset(bytes, "preset " + quoted(file));
}

// One line per preset: name, tab, folder. printable escapes a tab or newline inside a name, so the
// real ones only separate fields and lines.
std::string presetListing()
{
    const std::vector<NamedPreset> presets = findPresets();
    std::string text;
    for (const NamedPreset& preset : presets)
        text += printable(preset.name) + "\t" + printable(preset.file.parent_path().string()) + "\n";
    if (presets.empty()) {
        text = "no presets found; looked in:\n";
        for (const std::filesystem::path& folder : presetFolders())
            text += "  " + printable(folder.string()) + "\n";
    }
    return text;
}

// Rates are cut to whole hertz: 44100.0 and 48000.0 give "44100, 48000 Hz".
std::string rateList(const std::vector<double>& rates)
{
    std::string out;
    for (std::size_t i = 0; i < rates.size(); ++i)
        out += (i > 0 ? ", " : "") + std::to_string(static_cast<long>(rates[i]));
    return out + " Hz";
}

// The parameters whose value differs from their default, as the host shows them.
std::vector<std::pair<std::string, std::string>> changedSettings(const PluginSession& session)
{
    // Compares the texts and not the numbers, so a value that differs from the default by less
    // than the shown precision counts as unchanged, and no listed setting reads like its default.
    std::vector<std::pair<std::string, std::string>> changed;
    for (const ParameterInfo& p : session.parameters()) {
        const double value = session.currentValue(p);
        if (session.formatValue(p, value) != p.defaultText)
            changed.emplace_back(p.title, session.formatValue(p, value));
    }
    return changed;
}

} // namespace

// The bundle to load: --plugin, then $ORQ_PLYVO_VST3, then ~/.vst3, the prefix this tool is installed
// in (an unpacked archive's lib/vst3), the system's VST 3 folders, then the one built next to this tool. An explicit path that names nothing is an error, not a reason to look on.
std::filesystem::path findBundle(const std::filesystem::path& requested)
{
    std::error_code error;
    const auto explicitPath = [&](const std::filesystem::path& path, const char* source) {
        if (!std::filesystem::exists(path, error))
            throw RenderError(kExitPlugin, std::string("no plug-in at ") + quoted(path) + " (" + source + ")");
        return path;
    };
    if (!requested.empty())
        return explicitPath(requested, "--plugin");
    // An empty variable counts as unset.
    if (const char* variable = std::getenv("ORQ_PLYVO_VST3"); variable != nullptr && *variable != '\0')
        return explicitPath(variable, "ORQ_PLYVO_VST3");
    // The built bundle supplies the file name looked for in the folders and is itself the last
    // place tried.
    const std::filesystem::path built = defaultBundle();
    std::vector<std::filesystem::path> folders;
    // A relative or empty HOME is skipped, since the search would otherwise depend on the current
    // folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        folders.push_back(std::filesystem::path(home) / ".vst3");
    // A tool in /opt/x/bin looks in /opt/x/lib/vst3.
    const std::filesystem::path ownPrefix = (host::executableDirectory() / ".." / "lib" / "vst3").lexically_normal();
    folders.push_back(ownPrefix);
    folders.push_back("/usr/lib/vst3");
    folders.push_back("/usr/local/lib/vst3");
    // Only a folder counts as an installed bundle here; a plain file of that name is passed over.
    for (const std::filesystem::path& folder : folders)
        if (std::filesystem::is_directory(folder / built.filename(), error))
            return folder / built.filename();
    if (!std::filesystem::exists(built, error))
        throw RenderError(kExitPlugin, "no plug-in found: give --plugin PATH or set ORQ_PLYVO_VST3 (looked in "
                                       "~/.vst3, " + quoted(ownPrefix) + ", /usr/lib/vst3, /usr/local/lib/vst3 and at " +
                                           quoted(built) + ")");
    return built;
}

namespace {

// Holds the start of the run for the wall time. runCommand must set it first: left to itself the
// static would start at its first use in run, after the plug-in has been loaded, and would keep
// that time for later runs in the same process.
std::chrono::steady_clock::time_point& runStarted()
{
    static std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    return started;
}

} // namespace

// Returns the --format text when there is one, and an empty text when neither a format nor an
// output is set. Standard output has no extension to go by and falls back to wav. checkOutputs
// calls this only for its exception, renderFile for its result.
std::string outputContainer(const Options& options)
{
    if (!options.format.empty() || options.output.empty())
        return options.format;
    if (isStandardStream(options.output))
        return "wav";
    const std::string named = containerOfExtension(options.output);
    if (named.empty())
        throw RenderError(kExitUsage, "cannot tell the format of " + quoted(options.output) +
                                          " from its extension; use .wav, .aif, .aiff, .flac, .ogg or .oga, or "
                                          "--format wav|aiff|flac|ogg");
    return named;
}

namespace {

// The low 16 bits of a libsndfile format hold the sample encoding, the bits above them the
// container: WAV with 24-bit samples is 0x010003, and the mask leaves 0x0003.
std::string sampleFormatName(int format)
{
    switch (format & 0xffff) {
    case 0x0001: return "8-bit";  // SF_FORMAT_PCM_S8
    case 0x0005: return "8-bit";  // SF_FORMAT_PCM_U8
    case 0x0002: return "16-bit"; // SF_FORMAT_PCM_16
    case 0x0003: return "24-bit"; // SF_FORMAT_PCM_24
    case 0x0004: return "32-bit"; // SF_FORMAT_PCM_32
    default: return "integer";
    }
}

// One warning for samples an integer output cannot hold; with --no-clip an error instead.
void checkClipping(const Options& options, const Clipping& clipping, int format)
{
    if (clipping.samples == 0)
        return;
    char peak[32];
    // Full scale is 1.0, so a peak of 1.25 reads 20 * log10(1.25) = +1.9 dBFS. The early return
    // above keeps a peak of 0, which has no logarithm, away from here.
    std::snprintf(peak, sizeof peak, "%+.1f dBFS", 20.0 * std::log10(clipping.peak));
    std::string message = std::to_string(clipping.samples) + " samples of the " + sampleFormatName(format) +
                          " output clip (peak " + peak + "); --bits 32 writes floats that keep them, or lower \"Trim\"";
    // renderFile calls this before it commits the sink, which is why the message can say that
    // nothing was written.
    if (options.noClip)
        throw RenderError(kExitOutput, message + "; nothing written (--no-clip)");
    // Printed with options.quiet as well, unlike a note.
    std::fprintf(stderr, "plyvo-render: warning: %s\n", message.c_str());
}

} // namespace

// Runs the output checks, which need neither the plug-in nor the audio. checkOutput looks at one
// path at a time; two options with the same target can both pass it while the file does not exist,
// so the paths are compared in pairs afterwards.
void checkOutputs(const Options& options)
{
    checkOutput(options.output, "--output", options);
    checkOutput(options.saveState, "--save-state", options);
    checkOutput(options.savePreset, "--save-preset", options);
    checkOutput(options.plot, "--plot", options);
    checkOutput(options.plotTime, "--plot-time", options);
    checkOutput(options.jsonOut, "--json-out", options);
    const std::filesystem::path outputs[] = {options.output,  options.saveState, options.savePreset,
                                             options.plot,    options.plotTime,  options.jsonOut};
    // Compares spellings made absolute and normal, as the files may not exist yet: out.wav and
    // ./out.wav become the same path. Starting j at i + 1 visits each pair once.
    for (std::size_t i = 0; i < std::size(outputs); ++i)
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (!outputs[i].empty() && !outputs[j].empty() &&
                std::filesystem::absolute(outputs[i]).lexically_normal() ==
                                           std::filesystem::absolute(outputs[j]).lexically_normal())
                throw RenderError(kExitUsage, "two outputs would be written to " + quoted(outputs[i]));
    if (!options.output.empty())
        outputContainer(options); // an unknown extension is refused before anything is loaded
}

namespace {

// The branches go from what needs least to what needs most: preset names are listed without a
// plug-in, a batch leaves before the single-file checks, version and parameter listing need a
// loaded plug-in but no input, and only the last step renders.
int run(const Options& options)
{
    // Checked first, so the limit holds for runBatch too. renderFile later passes the block to the
    // plug-in as maxBlock.
    if (options.block <= 0 || options.block > 65536)
        throw RenderError(kExitUsage, "--block must be between 1 and 65536 samples");
    if (options.listPresets) {
        std::fputs(presetListing().c_str(), stdout);
        return kExitOk;
    }
    if (!options.outDir.empty() || options.inputs.size() > 1)
        return runBatch(options);
    if (!options.list && !options.version && options.input.empty())
        throw RenderError(kExitUsage, "no input file given (see --help)");
    // Done before the plug-in is loaded, so a mistyped output path is reported at once.
    checkOutputs(options);

    const std::filesystem::path bundle = findBundle(options.plugin);
    PluginSession session(bundle);
    if (options.version) {
        std::printf("plyvo-render %s\nplug-in: %s %s (%s)\nVST 3 SDK: %s (tool), %s (plug-in)\n", ORQ_RENDER_VERSION,
                    printable(session.name()).c_str(), printable(session.version()).c_str(),
                    printable(std::filesystem::absolute(bundle).lexically_normal().string()).c_str(),
                    kVstVersionString, printable(session.sdkVersion()).c_str());
        return kExitOk;
    }
    if (options.list) {
        std::fputs((options.json ? parameterListingJson(session) : parameterListing(session)).c_str(), stdout);
        return kExitOk;
    }
    const Summary summary = renderFile(options, session, runStarted(), !options.quiet);
    // With the audio on stdout the summary goes to stderr.
    std::fputs((options.json ? summaryJson(summary) : summaryText(summary)).c_str(),
               isStandardStream(options.output) ? stderr : stdout);
    return kExitOk;
}

} // namespace

// Renders one input through a session the caller has created, and returns the summary without
// printing it. The order matters: preset, state, settings and rate must be fixed before
// session.start, which hands the pending edits to the processor; runPipeline needs the started
// session; settings and states are read back after stop; files are written last. started serves
// only the wall time, so the caller decides what that time covers.
Summary renderFile(const Options& options, PluginSession& session, std::chrono::steady_clock::time_point started,
                   bool showProgress)
{
    // Headers first: rate, channels and length are checked before anything is decoded.
    AudioSource inputSource(options.input, "input", showProgress);
    if (inputSource.frames() == 0)
        throw RenderError(kExitInput, "input " + quoted(options.input) + " holds no samples");
    std::optional<AudioSource> sidechainSource;
    if (!options.sidechain.empty()) {
        sidechainSource.emplace(options.sidechain, "sidechain");
        if (sidechainSource->sampleRate() != inputSource.sampleRate())
            throw RenderError(kExitInput, "sidechain " + quoted(options.sidechain) + " runs at " +
                                              std::to_string(static_cast<long>(sidechainSource->sampleRate())) +
                                              " Hz but the input at " +
                                              std::to_string(static_cast<long>(inputSource.sampleRate())) +
                                              " Hz; both must have the same rate");
        // The input sets the length of the render; a longer sidechain is accepted.
        if (sidechainSource->frames() < inputSource.frames())
            throw RenderError(kExitInput, "sidechain " + quoted(options.sidechain) + " is shorter than the input (" +
                                              std::to_string(sidechainSource->frames()) + " against " +
                                              std::to_string(inputSource.frames()) +
                                              " samples); it must cover the whole input");
    }
    // Settled before the plug-in is touched; the sink and the clipping message both use it later.
    const int outputFormatCode =
        outputFormat(inputSource.format(), outputContainer(options), options.bits, inputSource.channels());

    // Everything that sets the plug-in as a whole (a preset, a saved state) comes before the single
    // settings, which win over it.
    if (!options.preset.empty())
        loadPreset(session, options.preset);
    // With both a preset and a state given, the state is loaded second, on top of the preset.
    if (!options.state.empty()) {
        const std::vector<std::byte> blob = readSmallFile(options.state, "state file", "a saved state");
        if (!session.loadState(blob))
            throw RenderError(kExitInput, "the plug-in refused the state in " + quoted(options.state) + " (" +
                                              std::to_string(blob.size()) +
                                              " bytes): it is not a state saved by --save-state or a host");
    }
    for (const std::string& setting : options.settings)
        applySetting(session, setting);
    // Looked up after preset, state and settings, so the current value reflects all three.
    // Normalized values run from 0 to 1, and a switch counts as on from 0.5.
    const ParameterInfo* sidechainSwitch = session.findParameter("Sidechain");
    if (!sidechainSource && sidechainSwitch != nullptr && session.currentValue(*sidechainSwitch) >= 0.5)
        note(options, "\"Sidechain\" is on but no --sidechain file is given: the key signal is silent");
    if (sidechainSource) {
        const ParameterInfo* switchOn = sidechainSwitch;
        if (switchOn == nullptr)
            throw RenderError(kExitPlugin, "the plug-in has no \"Sidechain\" switch");
        // Comes after the settings, so a sidechain file turns the switch on even when a setting
        // turned it off, and before start, which delivers the edit to the processor.
        session.setParameter(*switchOn, 1.0);
    }

    // The rate: the file's own, or with --resample the nearest one the plug-in accepts.
    const double fileRate = inputSource.sampleRate();
    double rate = fileRate;
    // The common rates are probed only when the file's own rate is refused. Probing goes through
    // setupProcessing, so it has to happen before start sets the plug-in up for good.
    if (!session.acceptsSampleRate(rate)) {
        std::vector<double> accepted;
        for (double candidate : kCommonRates)
            if (session.acceptsSampleRate(candidate))
                accepted.push_back(candidate);
        // accepted.front() below needs at least one entry.
        if (accepted.empty())
            throw RenderError(kExitPlugin, "the plug-in accepts none of the common sample rates");
        if (!options.resample)
            throw RenderError(kExitInput, "the plug-in does not support the input's rate of " +
                                              std::to_string(static_cast<long>(fileRate)) + " Hz; it supports " +
                                              rateList(accepted) + " (--resample converts to the nearest and back)");
        // Distance is measured as a ratio, not in hertz. With 48000 and 88200 accepted, a 68000 Hz
        // file lies 20000 from the one and 20200 from the other, but the ratios are 1.42 and 1.30,
        // so 88200 is taken. The comparison is strict and the list ascends, so on a tie the lower
        // rate stays.
        double nearest = accepted.front();
        for (double candidate : accepted)
            if (std::abs(std::log(candidate / rate)) < std::abs(std::log(nearest / rate)))
                nearest = candidate;
        // Both quotients are tested because only one of them can exceed 1. A 20 Hz file whose
        // nearest accepted rate is 8000 Hz has a ratio of 400 and is refused here, before the
        // resampler is asked for it.
        if (nearest / rate > kLargestResampleRatio || rate / nearest > kLargestResampleRatio)
            throw RenderError(kExitInput, "the input's rate of " + std::to_string(static_cast<long>(fileRate)) +
                                              " Hz cannot be resampled to " +
                                              std::to_string(static_cast<long>(nearest)) +
                                              " Hz: the resampler converts by at most 256 times up or down");
        note(options, "resampling " + std::to_string(static_cast<long>(rate)) + " Hz to " +
                          std::to_string(static_cast<long>(nearest)) + " Hz for the plug-in and back");
        // From here on rate is what the plug-in runs at and fileRate what the files hold; the two
        // differ only when resampling.
        rate = nearest;
    }

    // A header that declares more than the file holds is refused before anything is rendered
    // (for formats whose decoder finds out only while reading, at the end, before anything is kept).
    for (AudioSource* source : {&inputSource, sidechainSource ? &*sidechainSource : nullptr}) {
        // An absent sidechain is a null pointer in this list; a source with at least the frames
        // its header declares is complete.
        if (source == nullptr || source->frames() >= source->declaredFrames())
            continue;
        if (!options.allowTruncated)
            throw RenderError(kExitInput, source->truncatedMessage(source->frames()) +
                                              " (--allow-truncated renders what is there)");
        note(options, source->truncatedMessage(source->frames()) + "; rendering what is there");
    }

    // A stereo main bus takes a stereo key: a mono sidechain is played on both channels.
    ProcessLayout layout;
    layout.sampleRate = rate;
    layout.mainChannels = inputSource.channels();
    // A stereo input with a mono key gives max(2, 1) = 2 and a mono input with a stereo key max(1,
    // 2) = 2; without a sidechain the count is 0.
    layout.sidechainChannels = sidechainSource ? std::max(layout.mainChannels, sidechainSource->channels()) : 0;
    layout.maxBlock = options.block;
    session.start(layout);

    Summary summary;
    summary.plugin = session.name();
    summary.input = options.input.string();
    summary.output = options.output.string();
    summary.sidechain = options.sidechain.string();
    // Both rates are kept because the figures use different ones: the seconds are counted at the
    // file's rate, while latencySamples comes from a plug-in running at the processing rate.
    summary.sampleRate = fileRate;
    summary.processedRate = rate;
    summary.channels = layout.mainChannels;
    summary.block = options.block;
    summary.latencySamples = session.latencySamples();

    // Audio for stdout cannot stream: its header needs the final length, so it is made whole in a
    // temporary file first. Worth saying when that file gets large.
    const double inputSeconds = static_cast<double>(inputSource.frames()) / fileRate;
    if (isStandardStream(options.output) && inputSeconds > kLongStdoutSeconds)
        note(options, "the audio for stdout is made whole in a temporary file first (its header needs the final "
                      "length); it follows once the render is done");
    // Without an output the render still runs, for the summary and the pictures, and the pipeline
    // gets a null output. The sink is given the file's rate, so a resampled render ends at the
    // rate it came in with.
    std::optional<AudioSink> sink;
    if (!options.output.empty())
        sink.emplace(options.output, outputFormatCode, fileRate, layout.mainChannels);
    PipelineResult rendered;
    {
        // The inner block ends the bar before anything else is printed: its destructor clears the
        // line, also when runPipeline throws, so notes and errors start on an empty line.
        ProgressBar bar("rendering", static_cast<double>(inputSource.frames()) / fileRate, showProgress);
        rendered = runPipeline({.input = inputSource,
                                .sidechain = sidechainSource ? &*sidechainSource : nullptr,
                                .session = session,
                                .mainChannels = layout.mainChannels,
                                .keyChannels = layout.sidechainChannels,
                                .block = options.block,
                                .processRate = rate,
                                .allowTruncated = options.allowTruncated,
                                .output = sink ? &*sink : nullptr,
                                .progress = [&bar](double fraction, const PhaseTimes& phases) {
                                    bar.update(fraction, phases.text(0.3));
                                }});
    }
    // The header promised samples, as checked at the top, but reading found none.
    if (rendered.frames == 0)
        throw RenderError(kExitInput, "input " + quoted(options.input) + " holds no samples");
    // Reached when the end turned out to be missing only while reading. The length in the summary
    // is therefore taken from rendered.frames and not from the header.
    if (rendered.frames < inputSource.frames())
        note(options, inputSource.truncatedMessage(rendered.frames) + "; rendering what is there");
    session.stop();
    summary.settings = changedSettings(session);
    summary.seconds = static_cast<double>(rendered.frames) / fileRate;
    summary.renderSeconds = rendered.renderSeconds;
    summary.renderCpuSeconds = rendered.renderCpuSeconds;
    const SpectralComparison& comparison = rendered.comparison;
    summary.reductions = largestReductions(comparison, 5);
    summary.inputLoudness = rendered.inputLoudness;
    summary.outputLoudness = rendered.outputLoudness;

    // Files last, each complete or not at all.
    if (sink) {
        // The clipping count is complete only now that the pipeline has returned, and it is
        // checked before the commit so that --no-clip can still stop the file from being written.
        checkClipping(options, sink->clipping(), outputFormatCode);
        const auto committing = std::chrono::steady_clock::now();
        sink->commit(showProgress);
        // Added to whatever runPipeline has counted for writing, so the phase covers the commit as
        // well.
        rendered.phases[Phase::writing] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - committing).count();
    }
    // The order from here is state, preset, pictures, JSON. An exception ends the render at that
    // point, and nothing in this function removes the files written before it.
    if (!options.saveState.empty()) {
        const std::vector<std::byte> blob = session.saveState();
        // An empty state is treated as a failure, so no empty file is left that loading would
        // later have to refuse.
        if (blob.empty())
            throw RenderError(kExitPlugin, "the plug-in gave no state to save");
        writeBytes(options.saveState, blob.data(), blob.size());
    }
    if (!options.savePreset.empty()) {
        const std::vector<std::byte> file = session.savePreset();
        if (file.empty())
            throw RenderError(kExitPlugin, "the plug-in gave no state to save as a preset");
        writeBytes(options.savePreset, file.data(), file.size());
    }
    // Gives a title such as "Name: voice.wav (Trim -3.0 dB, Mix 50 %)", or "(factory settings)" in
    // the brackets when no setting differs from its default.
    std::string title = session.name() + ": " + printable(options.input.filename().string()) + " (";
    for (std::size_t i = 0; i < summary.settings.size(); ++i)
        title += (i > 0 ? ", " : "") + summary.settings[i].first + " " + summary.settings[i].second;
    title += summary.settings.empty() ? "factory settings)" : ")";
    const auto drawing = std::chrono::steady_clock::now();
    if (!options.plot.empty()) {
        writeSpectrumPlot(options.plot, comparison, title);
        summary.pictures.push_back(options.plot.string());
    }
    if (!options.plotTime.empty()) {
        writeReductionSpectrogram(options.plotTime, comparison, title);
        summary.pictures.push_back(options.plotTime.string());
    }
    const double drawingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - drawing).count();
    // The resampling phase is left out when the rates are equal; the others are listed even at
    // zero seconds. kPhaseNames and phases.seconds must stay in the order of Phase, since one
    // index serves all three.
    for (std::size_t i = 0; i < kPhaseCount; ++i)
        if (static_cast<Phase>(i) != Phase::resampling || rate != fileRate)
            summary.phases.emplace_back(kPhaseNames[i], rendered.phases.seconds[i]);
    if (!summary.pictures.empty())
        summary.phases.emplace_back("drawing", drawingSeconds);
    // Taken before the JSON file is written, because that file contains it; the time spent writing
    // the JSON is in none of the figures.
    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!options.jsonOut.empty()) {
        const std::string json = summaryJson(summary);
        writeBytes(options.jsonOut, json.data(), json.size());
    }
    return summary;
}

// A relative build setting is resolved from the tool's own folder, not the current one. Whether
// the bundle exists is left to findBundle.
std::filesystem::path defaultBundle()
{
    return (host::executableDirectory() / ORQ_RENDER_DEFAULT_BUNDLE).lexically_normal();
}

// Turns the ways out of run into an exit code: its own result, the code carried by a RenderError,
// or kExitFailure for any other standard exception.
int runCommand(const Options& options)
{
    runStarted() = std::chrono::steady_clock::now();
    // Pictures are drawn at most once per run: the font caches go when the run ends either way.
    struct ReleaseAtEnd {
        ~ReleaseAtEnd() { releasePictureResources(); }
    } releaseAtEnd;
    try {
        return run(options);
    } catch (const RenderError& failure) {
        std::fprintf(stderr, "plyvo-render: error: %s\n", printable(failure.what()).c_str());
        return failure.code();
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, its base class, or it would
        // not be reached. The message is a plain literal because printable would have to allocate.
        std::fprintf(stderr, "plyvo-render: error: out of memory\n");
        return kExitFailure;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "plyvo-render: error: %s\n", printable(failure.what()).c_str());
        return kExitFailure;
    }
}

} // namespace orq::render
