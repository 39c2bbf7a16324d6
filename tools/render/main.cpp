// plyvo-render: renders audio files through the plug-in's module offline, as a DAW would, and
// reports what it did to them.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "audio_file.h"
#include "printable_text.h"
#include "render_command.h"
#include "render_error.h"

namespace {

// Handles SIGINT and SIGTERM. It removes the temporary files first, then leaves a message and ends
// the process, so control does not return to the interrupted render.
extern "C" void onSignal(int signal)
{
    orq::render::removeTemporaryFiles();
    static const char message[] = "\nplyvo-render: interrupted; nothing written\n";
    // write is used because stdio must not be entered from a signal handler: the interrupted code
    // may be in the middle of it. The size less one leaves out the terminating null.
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        // Nothing more can be said.
    }
    // Follows the shell convention: SIGINT (2) gives 130 and SIGTERM (15) gives 143. _exit skips
    // static destructors, exit handlers and the flushing of stdio buffers.
    _exit(128 + signal);
}

// A raw string, so the quotes in the examples need no escapes and line breaks print as they stand.
// The exit codes are plain text here and have to be kept in step with the kExit constants by hand.
constexpr const char* kExamples = R"(Examples:
  plyvo-render vocal.wav -o vocal-treated.wav
  plyvo-render mix.flac -o mix-out.flac --set "Depth=6" --set "Band2 Freq=2k5" --plot mix.png
  plyvo-render take.wav --sidechain key.wav -o take-keyed.wav --save-state keyed.state
  plyvo-render song.wav -o song-soft.wav --preset Soft
  plyvo-render takes/*.wav --out-dir treated --jobs 2 --set "Depth=6"
  plyvo-render --list
  sox in.wav -t wav - | plyvo-render - -o - --set "Depth=6" | aplay

Settings use the titles and value texts a host shows (see --list); every text the plug-in accepts
in a host works, e.g. "Band2 Freq=2.5 kHz", "Attack=fast", "Offline Resolution=ultra".

Exit codes: 0 done, 1 other failure, 2 command line, parameter or value, 3 input, sidechain, state
or preset file, 4 output cannot be written, 5 plug-in failed to load or refused, 6 some files of a
batch failed (the others are written).)";

} // namespace

// Binds each option to a field of one Options object, lets CLI11 fill it, and passes it to
// runCommand, whose result becomes the exit status.
int main(int argc, char** argv)
{
    using orq::render::Options;
    // Declared before app because the options registered below keep references to its fields. A
    // field whose option is not given keeps the default from Options.
    Options options;
    CLI::App app{"Renders an audio file through ORQ Plyvo(i) offline, with the plug-in's latency removed, "
                 "and prints loudness, true peak and the largest gain reductions.",
                 "plyvo-render"};
    app.footer(kExamples);
    // Not marked as required, so --list, --presets and --version parse without a file. A - among
    // the inputs of a batch is refused later, by checkBatchOptions.
    app.add_option("input", options.inputs,
                   "Audio files to render (WAV, AIFF, FLAC, Ogg; mono or stereo); - reads stdin. Several need "
                   "--out-dir");
    app.add_option("-o,--output", options.output,
                   "Rendered file, in the format its extension names (.wav .aif .aiff .flac .ogg .oga) or --format; "
                   "- writes WAV to stdout (the summary then goes to stderr; the audio is made whole in a temporary "
                   "file first, as its header needs the final length)");
    app.add_option("--out-dir", options.outDir,
                   "Render every input into this folder (a batch: a result line per file, then a table)");
    app.add_option("--name", options.namePattern,
                   "Output names in --out-dir: {name} is the input's name without extension, {ext} the input's "
                   "extension or --format's (default {name}-treated.{ext})");
    // The number is not limited here: checkBatchOptions tests the range, and runBatch lowers it to
    // the number of inputs.
    app.add_option("--jobs", options.jobs, "Files rendered at once in a batch (default: one per core)");
    app.add_option("--plugin", options.plugin,
                   "VST 3 bundle to load (default: $ORQ_PLYVO_VST3, then ~/.vst3, the tool's own prefix's lib/vst3, /usr/lib/vst3, /usr/local/lib/vst3, "
                   "then the one built next to this tool)");
    // An option bound to a list would otherwise take the arguments that follow it as well: in
    // --set "Depth=6" take.wav the file name would become a second setting. With extra arguments
    // off, each --set takes one value.
    app.add_option("--set", options.settings, "Parameter setting \"Title=value\" in host text; repeatable")
        ->allow_extra_args(false);
    app.add_option("--state", options.state, "Load a saved plug-in state (240 bytes) before the settings");
    app.add_option("--save-state", options.saveState, "Write the plug-in state used for the render");
    app.add_option("--preset", options.preset,
                   "Load a VST 3 preset before --state and the settings: a .vstpreset file, or the name of one "
                   "(see --presets)");
    app.add_option("--save-preset", options.savePreset,
                   "Write the settings used for the render as a VST 3 preset (FILE.vstpreset), as hosts read them");
    app.add_flag("--presets", options.listPresets, "List the presets found by name, with their folders");
    app.add_option("--sidechain", options.sidechain,
                   "Key signal; switches \"Sidechain\" on (same rate as the input, at least as long)");
    app.add_option("--block", options.block, "Samples per process call (default 512)");
    app.add_option("--format", options.format, "Output container: wav, aiff, flac or ogg");
    app.add_option("--bits", options.bits, "Output sample format: 16, 24 or 32 (32-bit float)");
    app.add_flag("--resample", options.resample,
                 "Convert an unsupported rate to the nearest supported one and back (libsamplerate)");
    app.add_option("--plot", options.plot, "PNG of input and output spectra and gain reduction per frequency");
    app.add_option("--plot-time", options.plotTime, "PNG of the gain reduction over time (spectrogram)");
    app.add_flag("--list", options.list, "List every parameter with its range, default and choices");
    app.add_flag("--json", options.json, "Print the summary as JSON");
    app.add_option("--json-out", options.jsonOut, "Also write the JSON summary to this file");
    app.add_flag("-q,--quiet", options.quiet, "No progress bar and no notes on stderr");
    app.add_flag("-y,--overwrite", options.overwrite, "Replace outputs that exist (they are refused otherwise)");
    app.add_flag("--no-clip", options.noClip, "Make samples an integer output cannot hold an error, not a warning");
    app.add_flag("--allow-truncated", options.allowTruncated,
                 "Render what there is of an input that ends before its header's length");
    app.add_flag("--version", options.version, "Print the versions of the tool, the plug-in and the VST 3 SDK");

    try {
        // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help
        // would be reported as an error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& failure) {
        // The parser's message can quote arguments as they were typed, so it passes through
        // printable before it reaches the terminal.
        std::fprintf(stderr, "plyvo-render: error: %s (see --help)\n", orq::render::printable(failure.what()).c_str());
        // Returns the tool's own code for a bad command line, as listed in the help, instead of
        // the numbers CLI11 assigns to its errors.
        return orq::render::kExitUsage;
    }

    // Fills the single-file field only for one input without --out-dir. With a folder given, even
    // one file stays in inputs alone, and runBatch sets input in its own copy for each file.
    if (options.inputs.size() == 1 && options.outDir.empty())
        options.input = options.inputs.front();
    // Installed after parsing, just before the work starts, so the help and error exits above run
    // with the default signal behaviour.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return orq::render::runCommand(options);
}
