/*
 * Renders many input files side by side and reports on them. runBatch checks the options, works
 * out each output name and refuses clashes before a thread starts; its workers then draw indices
 * from a shared counter and fill the FileOutcome at that index. A missing summary marks a failure
 * for the result lines, the table, the JSON and the exit code alike. One mutex covers making and
 * releasing plug-in sessions, another the terminal output and the count of finished files. The
 * final report is built once the workers have joined.
 */
#include "batch_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "audio_file.h"
#include "plugin_session.h"
#include "printable_text.h"
#include "progress.h"
#include "render_error.h"
#include "summary.h"

namespace orq::render {

namespace {

// More workers than this gain nothing on any machine the tool runs on.
constexpr int kMostJobs = 64;

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// The output path is set before rendering starts, so a failed file has one too. error and code
// carry a failure only while summary is empty.
struct FileOutcome {
    std::filesystem::path input, output;
    std::optional<Summary> summary;
    std::string error; // when it failed
    int code = kExitOk;
    double seconds = 0.0; // wall time of this file
};

// Refuses the options that name one file of their own (they would be written once per input).
void checkBatchOptions(const Options& options)
{
    const std::pair<const std::filesystem::path*, const char*> single[] = {
        {&options.output, "-o"},         {&options.plot, "--plot"},           {&options.plotTime, "--plot-time"},
        {&options.jsonOut, "--json-out"}, {&options.saveState, "--save-state"}, {&options.savePreset, "--save-preset"}};
    // These options are tested before the folder, so two inputs with -o and no --out-dir are told
    // about -o first.
    for (const auto& [path, option] : single)
        if (!path->empty())
            throw RenderError(kExitUsage, std::string(option) +
                                              " names a single file; with --out-dir every input gets its own "
                                              "output, named by --name");
    if (options.outDir.empty())
        throw RenderError(kExitUsage, "several inputs need --out-dir DIR (and optionally --name PATTERN)");
    if (options.inputs.empty())
        throw RenderError(kExitUsage, "no input file given (see --help)");
    for (const std::filesystem::path& input : options.inputs)
        if (isStandardStream(input))
            throw RenderError(kExitUsage, "stdin (-) cannot be one of a batch's inputs");
    std::error_code error;
    // The overload with an error_code returns false instead of throwing, so a missing folder and
    // one that cannot be examined both end in this RenderError.
    if (!std::filesystem::is_directory(options.outDir, error))
        throw RenderError(kExitOutput, "--out-dir " + quoted(options.outDir) + " is not a folder");
    // Zero passes: it stands for one worker per core, which runBatch works out.
    if (options.jobs < 0 || options.jobs > kMostJobs)
        throw RenderError(kExitUsage, "--jobs must be between 1 and " + std::to_string(kMostJobs));
}

std::string resultLine(const FileOutcome& outcome)
{
    char line[512];
    if (!outcome.summary) {
        return "failed  " + printable(outcome.input.string()) + ": " + printable(outcome.error) + "\n";
    }
    const Summary& s = *outcome.summary;
    std::string reduction = "no reduction";
    if (!s.reductions.empty()) {
        std::snprintf(line, sizeof line, "%.1f dB at %.0f Hz", s.reductions.front().averageDb,
                      s.reductions.front().frequency);
        // Copied out of the buffer, because the next snprintf writes into line while reading this
        // text as an argument.
        reduction = line;
    }
    // Only the figures go through the fixed buffer; the paths are joined as strings below, so a
    // long path is not cut.
    std::snprintf(line, sizeof line, " (%.1f s of audio in %.2f s; %s)\n", s.seconds, outcome.seconds,
                  reduction.c_str());
    return "ok      " + printable(outcome.input.string()) + " -> " + printable(outcome.output.string()) + line;
}

// A value with its decimals and unit; "-" when it is not finite (the loudness of silence).
std::string number(double value, int decimals, const char* unit = "")
{
    if (!std::isfinite(value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
}

std::string table(const std::vector<FileOutcome>& outcomes, double wallSeconds, int jobs)
{
    // Four is the length of the heading "file", the narrowest the first column can be. Names are
    // measured after printable, in the form the rows print them.
    std::size_t width = 4;
    for (const FileOutcome& o : outcomes)
        width = std::max(width, printable(o.input.filename().string()).size());
    std::ostringstream out;
    char line[1024];
    std::snprintf(line, sizeof line, "\n%-*s %9s %10s %10s %20s %9s  %s\n", static_cast<int>(width), "file", "seconds",
                  "in LUFS", "out LUFS", "largest reduction", "time", "result");
    out << line;
    std::size_t failed = 0;
    double audioSeconds = 0.0;
    for (const FileOutcome& o : outcomes) {
        const std::string name = printable(o.input.filename().string());
        if (!o.summary) {
            ++failed;
            std::snprintf(line, sizeof line, "%-*s %9s %10s %10s %20s %9s  failed (exit %d)\n", static_cast<int>(width),
                          name.c_str(), "-", "-", "-", "-", "-", o.code);
            out << line;
            continue;
        }
        const Summary& s = *o.summary;
        audioSeconds += s.seconds;
        const std::string reduction =
            s.reductions.empty() ? "-"
                                 : number(s.reductions.front().averageDb, 1, " dB") + " at " +
                                       number(s.reductions.front().frequency, 0, " Hz");
        // The time takes eight places plus the letter s, which matches the nine of its heading and
        // of the "-" in a failed row.
        std::snprintf(line, sizeof line, "%-*s %9.1f %10s %10s %20s %8.2fs  ok\n", static_cast<int>(width),
                      name.c_str(), s.seconds, number(s.inputLoudness.integratedLufs, 1).c_str(),
                      number(s.outputLoudness.integratedLufs, 1).c_str(), reduction.c_str(), o.seconds);
        out << line;
    }
    // Failed files add nothing to the audio total. For example, 600 s of audio in 20 s of wall
    // time prints 30x; a wall time of zero prints 0x instead of dividing by it.
    std::snprintf(line, sizeof line,
                  "%zu files: %zu rendered, %zu failed; %.1f s of audio in %.2f s (%.0fx real time) with %d job%s\n",
                  outcomes.size(), outcomes.size() - failed, failed, audioSeconds, wallSeconds,
                  wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0, jobs, jobs == 1 ? "" : "s");
    out << line;
    return out.str();
}

// Entries follow the order of the inputs, not the order in which files finished. A rendered file
// carries a summary, a failed one its exit code and error text.
std::string batchJson(const std::vector<FileOutcome>& outcomes, double wallSeconds, int jobs)
{
    std::ostringstream out;
    std::size_t failed = 0;
    out << "{\n  \"files\": [";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const FileOutcome& o = outcomes[i];
        // The comma goes before each entry except the first, so none is left hanging before the
        // closing bracket.
        out << (i > 0 ? "," : "") << "\n    {\"input\": " << jsonString(o.input.string())
            << ", \"output\": " << jsonString(o.output.string()) << ", \"ok\": " << (o.summary ? "true" : "false");
        if (o.summary) {
            out << ", \"summary\": " << summaryJson(*o.summary);
        } else {
            ++failed;
            out << ", \"exit_code\": " << o.code << ", \"error\": " << jsonString(o.error);
        }
        out << "}";
    }
    out << "\n  ],\n  \"rendered\": " << outcomes.size() - failed << ",\n  \"failed\": " << failed
        << ",\n  \"jobs\": " << jobs << ",\n  \"wall_seconds\": " << number(wallSeconds, 4) << "\n}\n";
    return out.str();
}

} // namespace

std::string batchOutputName(const std::string& pattern, const std::filesystem::path& input,
                            const std::string& container)
{
    const std::map<std::string, std::string> extensions = {
        {"wav", "wav"}, {"aiff", "aiff"}, {"flac", "flac"}, {"ogg", "ogg"}};
    std::string ext = input.extension().string();
    // extension() keeps its dot, which is dropped here because the pattern writes its own:
    // take.wav under {name}-treated.{ext} becomes take-treated.wav.
    if (!ext.empty())
        ext.erase(0, 1);
    // A container outside the map, or none given, leaves the input's own extension in place.
    if (const auto known = extensions.find(container); known != extensions.end())
        ext = known->second;
    std::string name;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] != '{') {
            name += pattern[at++];
            continue;
        }
        const std::size_t close = pattern.find('}', at);
        // With no closing brace the field is the whole rest of the pattern. That can match neither
        // placeholder, so "{name" is reported as an unknown field.
        const std::string field = close == std::string::npos ? pattern.substr(at) : pattern.substr(at, close - at + 1);
        if (field == "{name}")
            name += input.stem().string();
        else if (field == "{ext}")
            name += ext;
        else
            throw RenderError(kExitUsage, "--name \"" + pattern + "\": unknown field " + field +
                                              "; use {name} and {ext}");
        // Moves on by the length of the placeholder in the pattern, not of its replacement, so
        // braces inside an input's name are copied and never expanded.
        at += field.size();
    }
    // A slash would put the file in some other folder than --out-dir, so it is refused whether it
    // came from the pattern or elsewhere.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw RenderError(kExitUsage, "--name \"" + pattern + "\" gives \"" + name + "\" for " + quoted(input) +
                                          ", which is not a file name");
    return name;
}

int runBatch(const Options& options)
{
    const auto started = std::chrono::steady_clock::now();
    checkBatchOptions(options);
    // Sized once and not resized afterwards: workers hold references into it and write their own
    // elements without a lock.
    std::vector<FileOutcome> outcomes(options.inputs.size());
    std::map<std::filesystem::path, std::filesystem::path> claimed; // output -> input
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        FileOutcome& outcome = outcomes[i];
        outcome.input = options.inputs[i];
        outcome.output = options.outDir / batchOutputName(options.namePattern, outcome.input, options.format);
        // emplace leaves an existing entry alone, so on a clash it still names the first input.
        // With {name}-treated.{ext}, a/take.wav and b/take.wav both claim take-treated.wav. Paths
        // are compared as normalized text, without resolving links.
        const auto [clash, fresh] =
            claimed.emplace(std::filesystem::absolute(outcome.output).lexically_normal(), outcome.input);
        if (!fresh)
            throw RenderError(kExitUsage, quoted(clash->second) + " and " + quoted(outcome.input) +
                                              " would both be written to " + quoted(outcome.output) +
                                              "; --name can tell them apart");
    }
    // Looked up once on the calling thread, so the workers all open the same bundle and an
    // exception here still reaches the caller.
    const std::filesystem::path bundle = findBundle(options.plugin);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more workers than files: three inputs on eight cores give three jobs. The option check
    // has ruled out an empty list, so there is at least one.
    const int jobs = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(options.jobs > 0 ? options.jobs : cores), outcomes.size()));

    std::mutex printing, loading;
    std::atomic<std::size_t> next{0};
    // A plain integer is enough, as it changes only under the printing lock.
    std::size_t done = 0;
    ProgressBar bar("files", 0.0, !options.quiet && !options.json);
    const auto work = [&] {
        // Each fetch of next hands out an index once. The counter runs past the end, by one for
        // each worker that finds nothing left.
        for (std::size_t i = next++; i < outcomes.size(); i = next++) {
            FileOutcome& outcome = outcomes[i];
            const auto fileStarted = std::chrono::steady_clock::now();
            // A private copy, since input and output differ per file while the other workers read
            // the shared options.
            Options single = options;
            single.input = outcome.input;
            single.output = outcome.output;
            // Modules are loaded, and instances made and released, one at a time; they render side by side.
            std::optional<PluginSession> session;
            // Failures are caught per file, so the worker goes on to the next one; an exception
            // leaving a std::thread's function would end the whole process.
            try {
                checkOutputs(single);
                {
                    const std::lock_guard<std::mutex> lock(loading);
                    session.emplace(bundle);
                }
                // Runs after the loading lock is released, which is what lets files render in
                // parallel.
                outcome.summary = renderFile(single, *session, fileStarted, false);
            } catch (const RenderError& failure) {
                outcome.error = failure.what();
                outcome.code = failure.code();
            } catch (const std::exception& failure) {
                outcome.error = failure.what();
                outcome.code = kExitFailure;
            }
            {
                const std::lock_guard<std::mutex> lock(loading);
                // Released by hand, because the destructor at the end of the pass would run
                // outside the loading lock. After a failed load the optional is empty and reset
                // does nothing.
                session.reset();
            }
            // Includes any wait for the loading lock, so the times of the files can add up to more
            // than the wall time.
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStarted).count();
            // Held to the end of the pass, so result lines, bar updates and the count from
            // different workers do not mix.
            const std::lock_guard<std::mutex> lock(printing);
            bar.finish();
            if (!options.json)
                std::fputs(resultLine(outcome).c_str(), stdout);
            std::fflush(stdout);
            bar.update(static_cast<double>(++done) / static_cast<double>(outcomes.size()));
        }
    };
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread is a worker too; with one job no thread is created.
    for (int w = 1; w < jobs; ++w)
        workers.emplace_back(work);
    work();
    // Joining also makes the workers' writes visible here, so outcomes can be read without a lock
    // from now on.
    for (std::thread& worker : workers)
        worker.join();
    bar.finish();

    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fputs((options.json ? batchJson(outcomes, wallSeconds, jobs) : table(outcomes, wallSeconds, jobs)).c_str(),
               stdout);
    // The codes of the single files show only in the report; the batch returns one code for one or
    // many failures.
    const bool anyFailed =
        std::any_of(outcomes.begin(), outcomes.end(), [](const FileOutcome& o) { return !o.summary; });
    return anyFailed ? kExitSomeFailed : kExitOk;
}

} // namespace orq::render
