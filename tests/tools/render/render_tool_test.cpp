// plyvo-render run as a user runs it: what it does to a signal, sample-exact alignment through the
// host's bypass, settings in host text, states, formats, resampling, and where the progress bar and
// the summary go.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <chrono>
#include <thread>
#include <algorithm>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {

// Renders synthetic tones over noise and checks the result in two ways: by measuring the power in
// frequency bands of input and output, and by looking up values and exact text in the summary. The
// base fixture writes the input into a scratch folder, and two parameterised fixtures build on it
// to repeat one test over channel layouts and over spellings of settings. Other tests cover
// states, formats, resampling, the progress bar, interruption by a signal and the order in which
// the plug-in is looked for. Those last ones set the environment for each run, so the user's own
// home folder does not decide the result.
std::string fileStart(const std::string& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The value of the first number field of that name in the JSON summary.
double jsonNumber(const std::string& json, const std::string& field)
{
    // The closing quote and the colon belong to the key, so "times_real_time" does not match
    // "times_real_time_end_to_end".
    std::string key = "\"";
    key += field;
    key += "\": ";
    const std::size_t at = json.find(key);
    // NaN makes every ordered, equal or near comparison false, so a missing field fails the
    // expectation that uses it.
    if (at == std::string::npos)
        return std::nan("");
    char* end = nullptr;
    // strtod stops at the comma or brace after the number. If it has not moved at all, the field
    // is not a number and the result is NaN again.
    const double value = std::strtod(json.c_str() + at + key.size(), &end);
    return end == json.c_str() + at + key.size() ? std::nan("") : value;
}

// Base of all the tests here. Its input is always written to the same in.wav, so a second call in
// a test replaces the first file.
class RenderTool : public ::testing::Test {
protected:
    // A stereo file of white noise with a strong 3 kHz tone.
    std::string sineOverNoise(double seconds, int channels = 2, int rate = kRate, int format = kFloatWav)
    {
        const auto length = static_cast<std::size_t>(seconds * rate);
        // The seed rises with the channel, so the noise differs between channels while the tone is
        // the same.
        Channels signal;
        for (int c = 0; c < channels; ++c)
            signal.push_back(added(noise(length, 0x1234u + static_cast<unsigned>(c), 0.1f), sine(length, 3000.0, 0.3f, rate)));
        const std::string path = folder.path("in.wav");
        writeAudio(path, signal, rate, format);
        return path;
    }

    ScratchFolder folder;
};

TEST_F(RenderTool, ReducesTheResonanceAndLeavesTheNoise)
{
    const std::string in = sineOverNoise(4.0);
    const std::string out = folder.path("out.wav");
    const ToolResult run = runTool({in, "-o", out, "--plot", folder.path("spectra.png"), "--plot-time",
                                    folder.path("time.png"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const AudioFile input = readAudio(in), output = readAudio(out);
    EXPECT_EQ(output.sampleRate, kRate);
    EXPECT_EQ(output.format, kFloatWav);
    ASSERT_EQ(output.channels.size(), 2u);
    // The plug-in reports a latency, checked below, yet the output must be exactly as long as the
    // input.
    ASSERT_EQ(output.channels[0].size(), input.channels[0].size());

    // After the first second, per channel: the tone is cut, the noise away from it is kept.
    const std::size_t begin = kRate, end = input.channels[0].size();
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // Power ratio of output to input in one band, in decibels: 0 means unchanged, -3 about
        // half the power.
        const auto change = [&](double low, double high) {
            return decibels(bandPower(output.channels[c], begin, end, low, high, kRate) /
                            bandPower(input.channels[c], begin, end, low, high, kRate));
        };
        EXPECT_LT(change(2950.0, 3050.0), -3.0);
        // The noise bands lie well below and above the tone and may move by at most half a decibel
        // either way.
        EXPECT_NEAR(change(700.0, 1500.0), 0.0, 0.5);
        EXPECT_NEAR(change(7000.0, 12000.0), 0.0, 0.5);
    }

    // The summary names the tone as the largest reduction; stdout holds nothing but the JSON.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    // jsonNumber takes the first match, so the largest reduction has to be listed first.
    EXPECT_NEAR(jsonNumber(run.out, "frequency_hz"), 3000.0, 150.0);
    EXPECT_GT(jsonNumber(run.out, "average_db"), 3.0);
    EXPECT_EQ(jsonNumber(run.out, "latency_samples"), 2048.0);
    // The tone makes up most of the peak, so cutting it has to lower the true peak as well.
    EXPECT_LT(jsonNumber(run.out, "output_true_peak_dbtp"), jsonNumber(run.out, "input_true_peak_dbtp"));
    // These eight bytes are the signature that starts every PNG file.
    EXPECT_EQ(fileStart(folder.path("spectra.png"), 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(fileStart(folder.path("time.png"), 8), "\x89PNG\r\n\x1a\n");
}

// One layout to run: number of channels, block size in frames and sample rate.
struct BypassCase {
    int channels;
    int block;
    int rate;
};

class HostBypass : public RenderTool, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(HostBypass, OutputEqualsInputSampleForSample)
{
    const BypassCase& c = GetParam();
    // At 1.3 seconds no case is a whole number of blocks: 62400 frames in blocks of 512 make
    // 121.875. The last, partial block is therefore tested each time.
    const std::string in = sineOverNoise(1.3, c.channels, c.rate);
    const std::string out = folder.path("out.wav");
    const ToolResult run =
        runTool({in, "-o", out, "--set", "Host Bypass=On", "--block", std::to_string(c.block), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const AudioFile input = readAudio(in), output = readAudio(out);
    ASSERT_EQ(output.channels.size(), input.channels.size());
    for (std::size_t ch = 0; ch < input.channels.size(); ++ch) {
        ASSERT_EQ(output.channels[ch].size(), input.channels[ch].size());
        // The channel's length stands for "no difference". The loop stops at the first mismatch,
        // so a failure names one position and not thousands. Samples must be equal exactly, and in
        // noise a shift by even one sample would show.
        std::size_t firstDifference = input.channels[ch].size();
        for (std::size_t t = 0; t < input.channels[ch].size() && firstDifference == input.channels[ch].size(); ++t)
            if (output.channels[ch][t] != input.channels[ch][t])
                firstDifference = t;
        EXPECT_EQ(firstDifference, input.channels[ch].size()) << "channel " << ch;
    }
}

// Covers stereo and mono, a block size that is no power of two, and a large block at a high rate.
INSTANTIATE_TEST_SUITE_P(Layouts, HostBypass,
                         ::testing::Values(BypassCase{2, 512, 48000}, BypassCase{1, 512, 48000},
                                           BypassCase{2, 300, 44100}, BypassCase{2, 4096, 96000}));

// A setting as typed on the command line, with the title and the text under which the summary
// reports it.
struct SettingCase {
    const char* setting;
    const char* title;
    const char* shown; // the host text the summary reports
};

class Settings : public RenderTool, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, AcceptTheHostTexts)
{
    const SettingCase& c = GetParam();
    // The setting before the input: --set takes exactly one value each time.
    const ToolResult run = runTool({"--set", c.setting, sineOverNoise(0.5), "--json", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Builds the pair as the JSON prints it: "Band2 Freq=1k2" has to appear as "Band2 Freq": "1200
    // Hz".
    std::string expected = "\"";
    expected += c.title;
    expected += "\": \"";
    expected += c.shown;
    expected += "\"";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// The rows vary the spelling: k as decimal point, lower-case titles, spaces around the equals
// sign, a leading plus, and a choice that contains a bar. "Oversample=1" is reported as 2x, so the
// number is not taken as the factor itself.
INSTANTIATE_TEST_SUITE_P(
    HostTexts, Settings,
    ::testing::Values(SettingCase{"Depth=6", "Depth", "6.0"}, SettingCase{"Band2 Freq=1k2", "Band2 Freq", "1200 Hz"},
                      SettingCase{"band2 freq = 3.5 kHz", "Band2 Freq", "3500 Hz"},
                      SettingCase{"Band1 Sens=+3 dB", "Band1 Sens", "3.0 dB"},
                      SettingCase{"Attack=FAST", "Attack", "Fast"},
                      SettingCase{"Low Cut Slope= 24 dB/oct ", "Low Cut Slope", "24 dB/oct"},
                      SettingCase{"Stereo Mode=mid | side", "Stereo Mode", "mid | side"},
                      SettingCase{"Offline Resolution=eco", "Offline Resolution", "eco"},
                      SettingCase{"Oversample=1", "Oversample", "2x"}, SettingCase{"Mix=50%", "Mix", "50.0%"}));

TEST_F(RenderTool, SidechainKeysTheDetection)
{
    // A mono key on a stereo input: silence leaves the tone alone, the input itself cuts it.
    const std::string in = sineOverNoise(3.0);
    const AudioFile input = readAudio(in);
    // Both keys are as long as the input, so the key covers the whole render.
    writeAudio(folder.path("silent-key.wav"), {std::vector<float>(input.channels[0].size(), 0.0f)}, kRate, kFloatWav);
    writeAudio(folder.path("self-key.wav"), {input.channels[0]}, kRate, kFloatWav);
    // Renders with the given key and returns how far the tone's band moved on the first channel,
    // leaving out the first second.
    const auto toneChange = [&](const std::string& key) {
        const std::string out = folder.path("keyed.wav");
        // Both calls write keyed.wav, so the second needs -y.
        const ToolResult run = runTool({in, "--sidechain", folder.path(key), "-o", out, "--json", "-q", "-y"});
        // The checks in here do not abort, because GoogleTest's fatal assertions only work in
        // functions that return nothing.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("\"Sidechain\": \"on\""), std::string::npos) << run.out;
        const AudioFile output = readAudio(out);
        EXPECT_EQ(output.channels[0].size(), input.channels[0].size());
        return decibels(bandPower(output.channels[0], kRate, input.channels[0].size(), 2950.0, 3050.0, kRate) /
                        bandPower(input.channels[0], kRate, input.channels[0].size(), 2950.0, 3050.0, kRate));
    };
    EXPECT_GT(toneChange("silent-key.wav"), -0.5);
    EXPECT_LT(toneChange("self-key.wav"), -3.0);
}

TEST_F(RenderTool, SavedStateBringsBackTheSettings)
{
    const std::string in = sineOverNoise(0.5);
    const std::string state = folder.path("strong.state");
    ASSERT_EQ(runTool({in, "--set", "Depth=9", "--set", "Band3 Freq=4k", "--save-state", state, "-q"}).exitCode, 0);
    // Pins the size of the saved state, so any change to its layout that alters the length fails
    // here.
    EXPECT_EQ(std::filesystem::file_size(state), 240u);

    const ToolResult restored = runTool({in, "--state", state, "--json", "-q"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("\"Depth\": \"9.0\""), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("\"Band3 Freq\": \"4000 Hz\""), std::string::npos) << restored.out;

    // A setting after the state wins over it.
    const ToolResult overridden = runTool({in, "--state", state, "--set", "Depth=2", "--json", "-q"});
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_NE(overridden.out.find("\"Depth\": \"2.0\""), std::string::npos) << overridden.out;
}

TEST_F(RenderTool, OutputKeepsOrChangesTheFileFormat)
{
    const std::string in = sineOverNoise(0.5, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        std::vector<std::string> options;
        const char* name;
        int format;
    };
    // An empty option list keeps the input's format. AIFF without --bits keeps the 16 bits, while
    // Vorbis has no bit depth to keep.
    const Case cases[] = {
        {{}, "same.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {{"--bits", "32"}, "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {{"--format", "flac", "--bits", "24"}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {{"--format", "aiff"}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {{"--format", "ogg"}, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{in, "-o", folder.path(c.name), "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolResult run = runTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const AudioFile output = readAudio(folder.path(c.name));
        EXPECT_EQ(output.format, c.format);
        // Holds for the lossy format too: encoding may not add or drop frames.
        EXPECT_EQ(output.channels[0].size(), readAudio(in).channels[0].size());
    }
}

TEST_F(RenderTool, ResamplesAnUnsupportedRateOnlyWhenAsked)
{
    const std::string in = sineOverNoise(1.0, 1, 32000);
    const ToolResult refused = runTool({in, "-o", folder.path("out.wav")});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(refused.err.find("32000 Hz"), std::string::npos) << refused.err;
    // The refusal lists the rates that would work, so the user can choose one.
    EXPECT_NE(refused.err.find("44100, 48000, 88200, 96000 Hz"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));

    const ToolResult run = runTool({in, "-o", folder.path("out.wav"), "--resample"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("resampling 32000 Hz to 44100 Hz"), std::string::npos) << run.err;
    const AudioFile input = readAudio(in), output = readAudio(folder.path("out.wav"));
    // Resampling happens only around the plug-in: the file comes back at its own rate and with its
    // own length.
    EXPECT_EQ(output.sampleRate, 32000);
    ASSERT_EQ(output.channels[0].size(), input.channels[0].size());
    // The tone still stands where it was, cut but not moved.
    const std::size_t begin = 8000, end = input.channels[0].size();
    // The band stops at 14 kHz, short of the 16 kHz limit of this rate, so the resampler's
    // roll-off at the edge does not count.
    const double kept = decibels(bandPower(output.channels[0], begin, end, 200.0, 14000.0, 32000) /
                                 bandPower(input.channels[0], begin, end, 200.0, 14000.0, 32000));
    // The band as a whole must lose some power, but less than 12 dB, or more than the tone would
    // have gone.
    EXPECT_LT(kept, 0.0);
    EXPECT_GT(kept, -12.0);
}

TEST_F(RenderTool, ProgressBarStaysOffStdout)
{
    // Long enough at a costly offline quality that the bar shows on a terminal.
    const std::string in = sineOverNoise(2.5, 1);
    const ToolResult run = runTool({in, "-o", folder.path("out.wav"), "--set", "Offline Oversample=2x", "--set",
                                    "Offline Resolution=ultra", "--json"},
                                   true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    // The bar redraws its line with carriage returns, so not a single one may reach stdout.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.find("rendering ["), std::string::npos);
    // A fast machine may finish before the bar is due, so it is only demanded when the render took
    // longer than 1.5 seconds.
    if (jsonNumber(run.out, "render_seconds") > 1.5) {
        EXPECT_NE(run.err.find("rendering ["), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" s to go"), std::string::npos) << run.err;
    }

    // The same costly render with --quiet, where the bar must stay away however long it takes. It
    // writes to another file, so it needs no -y.
    const ToolResult quiet = runTool({in, "-o", folder.path("quiet.wav"), "--set", "Offline Oversample=2x", "--set",
                                      "Offline Resolution=ultra", "--quiet"},
                                     true);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("rendering ["), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out.find('\r'), std::string::npos);
}

TEST_F(RenderTool, ListShowsEveryParameterOnStdout)
{
    const ToolResult run = runTool({"--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // Choices quoted, as one may hold a bar itself.
    for (const char* line : {"Depth               range: \"-18.0\" .. \"18.0\"; default: \"3.0\"",
                             "Stereo Mode         choices: \"left | right\", \"mid | side\"; default: \"left | right\"",
                             "Offline Resolution  choices: \"eco\", \"normal\", \"high\", \"ultra\", \"same as real-time\"",
                             "Host Bypass         choices: \"Off\", \"On\"; default: \"Off\" (the host's bypass)"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

    // The same list as JSON: the default is a field of its own and the choices are an array.
    const ToolResult json = runTool({"--list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.substr(0, 2), "{\n");
    for (const char* entry : {"{\"title\": \"Stereo Mode\", \"units\": \"\", \"choices\": [\"left | right\", \"mid | side\"], "
                              "\"default\": \"left | right\"",
                              "{\"title\": \"Depth\", \"units\": \"\", \"minimum\": \"-18.0\", \"maximum\": \"18.0\", "
                              "\"default\": \"3.0\", \"automatable\": true",
                              "\"host_bypass\": true}"})
        EXPECT_NE(json.out.find(entry), std::string::npos) << entry << "\n" << json.out;
    // A cheap check that the objects are closed. It counts characters, so it relies on no title or
    // choice containing a brace.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '{'), std::count(json.out.begin(), json.out.end(), '}'));
}

TEST_F(RenderTool, ResampledRendersReportThePlugInNotTheResampler)
{
    // 22.05 kHz, resampled to 44.1 kHz: the resampler's band edge at 11 kHz is no reduction.
    const std::string in = sineOverNoise(2.0, 2, 22050);
    const ToolResult run = runTool({in, "--resample", "--json", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Walks through every reduction in the summary, not just the first. Each must lie below 11025
    // Hz, half the input's rate, since nothing above that was in the file.
    std::size_t found = 0;
    for (std::size_t at = run.out.find("\"frequency_hz\": "); at != std::string::npos;
         at = run.out.find("\"frequency_hz\": ", at + 1)) {
        ++found;
        // 16 is the length of the search text "frequency_hz": with its quotes, colon and space, so
        // parsing starts at the number.
        const double frequency = std::strtod(run.out.c_str() + at + 16, nullptr);
        EXPECT_LT(frequency, 11025.0) << run.out;
        // Cutting the text at this entry makes jsonNumber find the average that follows it, not
        // that of the first entry.
        const double average = jsonNumber(run.out.substr(at), "average_db");
        EXPECT_LT(average, 20.0) << run.out;
    }
    // Without this the loop would pass on a summary that lists no reduction at all.
    EXPECT_GE(found, 1u) << run.out;
    EXPECT_NEAR(jsonNumber(run.out, "frequency_hz"), 3000.0, 150.0) << run.out;
}

TEST_F(RenderTool, SummaryGivesRenderAndEndToEndSpeed)
{
    const ToolResult run = runTool({sineOverNoise(1.0), "--json", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GT(jsonNumber(run.out, "render_seconds"), 0.0);
    // Wall time includes the render, so it cannot be shorter, and the end-to-end speed can at best
    // equal the render speed.
    EXPECT_GE(jsonNumber(run.out, "wall_seconds"), jsonNumber(run.out, "render_seconds"));
    EXPECT_LE(jsonNumber(run.out, "times_real_time_end_to_end"), jsonNumber(run.out, "times_real_time"));
    const ToolResult text = runTool({sineOverNoise(1.0), "-q"});
    EXPECT_NE(text.out.find(" end to end ("), std::string::npos) << text.out;

    // Where the time went: each phase once, the plug-in's share is the render time, and together
    // they fit in the run.
    const ToolResult phases =
        runTool({sineOverNoise(1.0), "-o", folder.path("out.wav"), "--plot", folder.path("out.png"), "--json", "-q"});
    ASSERT_EQ(phases.exitCode, 0) << phases.err;
    double sum = 0.0;
    // A phase missing from the summary reads as NaN and fails the check that it is not negative.
    for (const char* phase : {"reading", "rendering", "analysing", "writing", "drawing"}) {
        SCOPED_TRACE(phase);
        const double seconds = jsonNumber(phases.out, phase);
        EXPECT_GE(seconds, 0.0) << phases.out;
        sum += seconds;
    }
    // The input already has a supported rate, so a resampling phase must not be listed.
    EXPECT_EQ(phases.out.find("\"resampling\""), std::string::npos) << phases.out;
    // Allows a millisecond, as the two numbers may be rounded separately.
    EXPECT_NEAR(jsonNumber(phases.out, "rendering"), jsonNumber(phases.out, "render_seconds"), 1e-3);
    EXPECT_LE(sum, jsonNumber(phases.out, "wall_seconds")) << phases.out;
    const ToolResult phasesText = runTool({sineOverNoise(1.0), "-q"});
    EXPECT_NE(phasesText.out.find("time spent: reading "), std::string::npos) << phasesText.out;
}

TEST_F(RenderTool, InterruptionSaysNothingWasWritten)
{
    // Twenty seconds at the costliest settings used here, so that the render is still running when
    // the signal arrives.
    const std::string in = sineOverNoise(20.0);
    std::thread interrupter;
    RunOptions options;
    // The callback only starts a thread and returns, so it does not hold up the run. The thread
    // copies the process ID, because the parameter is gone by the time it wakes.
    options.beforeStart = [&](pid_t pid) {
        interrupter = std::thread([pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            kill(pid, SIGINT);
        });
    };
    const ToolResult run = runProgram({in, "-o", folder.path("out.wav"), "--plot", folder.path("out.png"), "--set",
                                       "Offline Oversample=4x", "--set", "Offline Resolution=ultra"},
                                      options);
    // A std::thread that is still joinable when destroyed ends the whole program, so this comes
    // before the checks.
    interrupter.join();
    // The shell's convention for a process ended by a signal: SIGINT is 2, which gives 130.
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_NE(run.err.find("interrupted; nothing written"), std::string::npos) << run.err;
    // Only the input is left: no audio, no plot and no partial or temporary file.
    EXPECT_EQ(folder.files(), std::vector<std::string>{"in.wav"});
}

TEST_F(RenderTool, FindsThePlugInInTheUsualPlaces)
{
    // A home folder whose ~/.vst3 holds the bundle (a link to the built one), and the module
    // without classes as the one the variable or --plugin names.
    const std::string home = folder.path("home");
    std::filesystem::create_directories(home + "/.vst3");
    // Found relative to the tool's place in the build tree. canonical() resolves the ".." parts
    // and throws if the bundle is not there.
    const std::filesystem::path built = std::filesystem::path(ORQ_RENDER_TOOL).parent_path() / "../../vst3/ORQ Plyvo(i).vst3";
    std::filesystem::create_directory_symlink(std::filesystem::canonical(built), home + "/.vst3/ORQ Plyvo(i).vst3");
    struct Case {
        const char* name;
        std::vector<std::string> environment, arguments;
        int exitCode;
        std::string message;
    };
    // Each row sets up rival places and tells from the message which one won. The bundle without
    // classes makes that visible: exit code 5 means it was chosen. An empty variable counts as
    // unset, but one that names a missing bundle is an error and does not fall through to the next
    // place.
    const std::vector<Case> cases = {
        {"~/.vst3", {"HOME=" + home, "ORQ_PLYVO_VST3="}, {"--version"}, 0, "home/.vst3/ORQ Plyvo(i).vst3)"},
        {"ORQ_PLYVO_VST3 before ~/.vst3", {"HOME=" + home, std::string("ORQ_PLYVO_VST3=") + ORQ_EMPTY_BUNDLE},
         {"--version"}, 5, "offers no audio effect class"},
        {"--plugin before the variable", {std::string("ORQ_PLYVO_VST3=") + ORQ_EMPTY_BUNDLE},
         {"--version", "--plugin", std::filesystem::canonical(built).string()}, 0, "plug-in: ORQ Plyvo(i)"},
        {"a variable naming nothing", {"ORQ_PLYVO_VST3=" + folder.path("absent.vst3")}, {"--version"}, 5,
         "(ORQ_PLYVO_VST3)"},
        {"the build tree last", {"HOME=" + folder.path("nohome"), "ORQ_PLYVO_VST3="}, {"--version"}, 0,
         std::string("(") + std::filesystem::canonical(built).string() + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.environment = c.environment;
        const ToolResult run = runProgram(c.arguments, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The path is printed on stdout and errors go to stderr, so both are searched together.
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    }
}

TEST_F(RenderTool, FindsThePlugInOfItsOwnPrefix)
{
    // An unpacked archive: the tool in bin/, the bundle in lib/vst3/, found with no home folder.
    const std::filesystem::path prefix = folder.path("prefix");
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "lib" / "vst3");
    // A copy and not a link, since a link could lead back to the build tree instead of this
    // prefix.
    std::filesystem::copy_file(ORQ_RENDER_TOOL, prefix / "bin" / "plyvo-render");
    std::filesystem::permissions(prefix / "bin" / "plyvo-render", std::filesystem::perms::owner_all);
    const std::filesystem::path built = std::filesystem::path(ORQ_RENDER_TOOL).parent_path() / "../../vst3/ORQ Plyvo(i).vst3";
    std::filesystem::create_directory_symlink(std::filesystem::canonical(built), prefix / "lib/vst3/ORQ Plyvo(i).vst3");
    RunOptions options;
    options.program = (prefix / "bin" / "plyvo-render").string();
    // With an empty variable and a home folder that does not exist, neither can supply the bundle.
    options.environment = {"HOME=" + folder.path("nohome"), "ORQ_PLYVO_VST3="};
    const ToolResult run = runProgram({"--version"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The path has to be the one under the prefix. Exit code 0 alone would also fit a bundle found
    // elsewhere.
    EXPECT_NE(run.out.find("prefix/lib/vst3/ORQ Plyvo(i).vst3)"), std::string::npos) << run.out << run.err;
}

} // namespace
} // namespace orq::render_test
