// plyvo-render's memory does not grow with the length of what it renders: a minute takes no more
// peak memory than two seconds, on every path a file can take (resampled, keyed, to stdout, drawn).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {

Channels pattern(int rate)
{
    const auto length = static_cast<std::size_t>(rate);
    return {added(noise(length, 21u, 0.05f), sine(length, 1500.0, 0.3f, rate)),
            added(noise(length, 22u, 0.05f), sine(length, 1500.0, 0.3f, rate))};
}

// Under AddressSanitizer freed blocks wait in a quarantine that grows with the number of
// allocations made, not with what is held: the tool runs without it, so its peak memory is what it
// holds. Other builds ignore the variable.
std::string withoutQuarantine()
{
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr ? current : "";
    if (!options.empty())
        options += ':';
    return "ASAN_OPTIONS=" + options + "quarantine_size_mb=0";
}

TEST(RenderMemory, PeakMemoryDoesNotGrowWithLength)
{
    ScratchFolder folder;
    constexpr double kShortSeconds = 2.0, kLongSeconds = 60.0;
    const auto write = [&](const std::string& name, double seconds, int rate, Channels channels) {
        writeRepeated(folder.path(name), channels, static_cast<std::size_t>(seconds * rate), rate,
                      SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    };
    for (const auto& [length, seconds] : {std::pair{"short", kShortSeconds}, std::pair{"long", kLongSeconds}}) {
        const std::string name = length;
        write(name + ".wav", seconds, kRate, pattern(kRate));
        write(name + "32k.wav", seconds, 32000, pattern(32000));
        write(name + "-key.wav", seconds, kRate, {pattern(kRate)[0]});
    }
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"to a file", ".wav", {"-o", "out.flac"}},
        {"resampled", "32k.wav", {"--resample", "-o", "out.wav"}},
        {"keyed", ".wav", {"--sidechain", "-key.wav", "-o", "out.wav", "--bits", "32"}},
        {"to stdout", ".wav", {"-o", "-"}},
        {"drawn and summarised", ".wav", {"--plot", "out.png", "--plot-time", "time.png", "--json-out", "out.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long peak[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string length = i == 0 ? "short" : "long";
            std::vector<std::string> arguments{folder.path(length + c.input), "-q", "-y"};
            for (std::size_t k = 0; k < c.options.size(); ++k) {
                const std::string& option = c.options[k];
                const bool file = k > 0 && c.options[k - 1] != "--bits" && option != "-" && option[0] != '-';
                const bool key = option == "-key.wav";
                arguments.push_back(key ? folder.path(length + option) : file ? folder.path(option) : option);
            }
            RunOptions run;
            run.timeoutSeconds = 300.0;
            run.environment = {withoutQuarantine()};
            const ToolResult result = runProgram(arguments, run);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            peak[i] = result.peakKilobytes;
            if (c.options[1] == "-") { // the whole render, as 16-bit stereo
                const double seconds = i == 0 ? kShortSeconds : kLongSeconds;
                EXPECT_GT(result.out.size(), static_cast<std::size_t>(seconds * kRate * 2 * 2));
            }
        }
        // A minute of stereo held whole as floats takes 23 MB, twice that for input and output.
        EXPECT_LT(peak[1], peak[0] + 12000) << "2 s: " << peak[0] << " KB, 60 s: " << peak[1] << " KB";
    }
}

} // namespace
} // namespace orq::render_test
