// plyvo-render end to end, as a user runs it: a WAV file (16-bit stereo, 48 kHz, noise with a
// drifting tone) rendered at the factory setting into another, the tool started as a process, so
// loading, reading, rendering, analysing and writing are all timed (wall time). Each run also
// reports the tool's CPU time (all its threads), its peak resident memory and the machine's load
// average when it finished: on a shared machine the wall time depends on the load, the CPU time
// much less.
// - end_to_end/<length>: one file of 5 minutes or 1 hour;
// - batch/jobs:<N>: four 2-minute files in one run with --jobs N.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

// A fresh folder for the files, removed at exit.
const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "plyvo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Noise with a tone drifting around 3 kHz, written a second at a time.
std::filesystem::path testFile(const std::string& name, double seconds)
{
    const std::filesystem::path path = scratch() / name;
    if (std::filesystem::exists(path))
        return path;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        std::abort();
    std::vector<float> second(2 * kRate);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double phase = 0.0;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t done = 0; done < frames; done += kRate) {
        for (std::size_t t = 0; t < static_cast<std::size_t>(kRate); ++t) {
            const double time = static_cast<double>(done + t) / kRate;
            phase += 2.0 * std::numbers::pi * (3000.0 + 200.0 * std::sin(2.0 * std::numbers::pi * time / 5.0)) / kRate;
            for (int c = 0; c < 2; ++c) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const double noise = static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
                second[2 * t + static_cast<std::size_t>(c)] = static_cast<float>(0.1 * noise + 0.3 * std::sin(phase));
            }
        }
        sf_writef_float(file, second.data(), static_cast<sf_count_t>(std::min<std::size_t>(kRate, frames - done)));
    }
    sf_close(file);
    return path;
}

struct Run {
    double seconds = 0.0;
    double peakMegabytes = 0.0;
    double cpuSeconds = 0.0;
};

// Runs plyvo-render with the arguments; aborts the benchmark on a failure.
Run runTool(const std::vector<std::string>& arguments, benchmark::State& state)
{
    std::vector<char*> argv{const_cast<char*>(ORQ_RENDER_TOOL)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The summary is not wanted here.
        const int nothing = open("/dev/null", O_WRONLY);
        if (nothing >= 0)
            dup2(nothing, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError("plyvo-render failed");
    return run;
}

void report(benchmark::State& state, double audioSeconds, const Run& run)
{
    state.SetIterationTime(run.seconds);
    state.counters["times_real_time_end_to_end"] = audioSeconds / run.seconds;
    state.counters["wall_seconds"] = run.seconds;
    state.counters["cpu_seconds"] = run.cpuSeconds;
    state.counters["times_real_time_cpu"] = audioSeconds / run.cpuSeconds;
    state.counters["peak_rss_mb"] = run.peakMegabytes;
    double load[1] = {};
    if (getloadavg(load, 1) == 1)
        state.counters["load_average_1min"] = load[0];
}

void endToEnd(benchmark::State& state, double seconds)
{
    const std::filesystem::path input = testFile("in-" + std::to_string(static_cast<long>(seconds)) + ".wav", seconds);
    const std::string output = (scratch() / "out.wav").string();
    for (auto _ : state)
        report(state, seconds, runTool({input.string(), "-o", output, "-y", "-q"}, state));
}

void batch(benchmark::State& state)
{
    constexpr double kSeconds = 120.0;
    std::vector<std::string> arguments;
    for (int i = 0; i < 4; ++i)
        arguments.push_back(testFile("batch-" + std::to_string(i) + ".wav", kSeconds).string());
    std::filesystem::create_directories(scratch() / "batch-out");
    for (const char* option : {"--out-dir", "", "-y", "-q", "--jobs"})
        arguments.emplace_back(option);
    arguments[5] = (scratch() / "batch-out").string();
    arguments.push_back(std::to_string(state.range(0)));
    for (auto _ : state)
        report(state, 4 * kSeconds, runTool(arguments, state));
}

BENCHMARK_CAPTURE(endToEnd, 5min, 300.0)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(endToEnd, 1hour, 3600.0)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(batch)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
