// plyvo-render as scripts use it: pipes, the format from the extension, clipping, no silent
// overwrite, truncated inputs and --version.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {


// Runs the tool the way a shell script would and checks what a script can rely on: exit codes,
// what lands on stdout and stderr, and which files exist afterwards. Each test writes its input
// into a scratch folder, runs a table of cases and reads the output back to compare format, length
// or samples. Several tables share one output name, so a case removes its file before the next one
// starts. Failures are told apart by code: 2 for a format that cannot be chosen, 3 for a truncated
// input, 4 for an output the tool declines to write.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Both channels carry the same tone but noise from different seeds, so they are not copies of each
// other. The amplitude sets the tone only.
Channels stereoSignal(double seconds, float amplitude = 0.2f)
{
    const auto length = static_cast<std::size_t>(seconds * kRate);
    return {added(noise(length, 11u, 0.05f), sine(length, 1500.0, amplitude, kRate)),
            added(noise(length, 12u, 0.05f), sine(length, 1500.0, amplitude, kRate))};
}

// GoogleTest builds a new fixture for each test, so no file passes from one test to the next.
class Scripting : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(Scripting, PipesReadStdinAndWriteStdout)
{
    const std::string in = folder.path("in.wav");
    // The format argument decides what is written, not the name, so this is FLAC data until the
    // rename gives it a matching extension.
    writeAudio(in, stereoSignal(0.5), kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    std::filesystem::rename(in, folder.path("in.flac"));
    const std::string flac = bytesOf(folder.path("in.flac"));
    // A plain file-to-file render is the yardstick: the piped runs below must give the same audio.
    ASSERT_EQ(runTool({folder.path("in.flac"), "-o", folder.path("reference.wav"), "-q", "--format", "wav"}).exitCode, 0);
    const AudioFile reference = readAudio(folder.path("reference.wav"));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool stdinData;
        int format; // of the audio on stdout or in out.*
    };
    // In every row the output is the third argument, which the loop relies on when it looks at
    // arguments[2]. Without --format, audio on stdout is WAV and keeps the input's 24 bits.
    const std::vector<Case> cases = {
        {"stdin to a file", {"-", "-o", folder.path("out.wav"), "-q"}, true, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"file to stdout", {folder.path("in.flac"), "-o", "-", "-q"}, false, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"stdin to stdout", {"-", "-o", "-"}, true, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"stdout with --format", {"-", "-o", "-", "--format", "flac", "-q"}, true, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        if (c.stdinData)
            options.input = flac; // a regular file on stdin; the pipe case is below
        const ToolResult run = runProgram(c.arguments, options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string path = folder.path("out.wav");
        // Captured stdout goes to a file first so that it can be read like the others. Any text
        // mixed into the audio would spoil it.
        if (c.arguments[2] == "-") {
            path = folder.path("stdout.audio");
            writeBytes(path, run.out);
        }
        const AudioFile output = readAudio(path);
        EXPECT_EQ(output.format, c.format);
        ASSERT_EQ(output.channels[0].size(), reference.channels[0].size());
        // Every 97th sample is enough: 248 comparisons for 24000 frames. The tolerance is about
        // eight steps of 24-bit audio.
        for (std::size_t t = 0; t < output.channels[0].size(); t += 97)
            ASSERT_NEAR(output.channels[0][t], reference.channels[0][t], 1e-6) << t;
        // Only "stdin to stdout" gets here: with the audio on stdout and no -q, the summary has to
        // appear on stderr.
        if (c.arguments[2] == "-" && c.arguments.back() != "-q") {
            EXPECT_NE(run.err.find("largest average gain reductions"), std::string::npos) << run.err;
        }
        // Removing a file that is not there only returns false, so the stdout cases pass through
        // here as well.
        std::filesystem::remove(folder.path("out.wav"));
    }
}

TEST_F(Scripting, StdinMayBeAPipe)
{
    writeAudio(folder.path("in.wav"), stereoSignal(0.5), kRate, kFloatWav);
    // The shell's pipe: cat feeds the tool through a pipe that cannot seek.
    RunOptions options;
    options.program = "/bin/sh";
    // The word after the script becomes $0, so the input is $1, the tool $2 and the summary $3. A
    // pipeline exits with the status of its last command, which is the tool. The summary needs its
    // own file because stdout carries the audio.
    const ToolResult run = runProgram({"-c", "cat \"$1\" | \"$2\" - -o - -q --json-out \"$3\"", "sh",
                                       folder.path("in.wav"), ORQ_RENDER_TOOL, folder.path("summary.json")},
                                      options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 4), "RIFF");
    writeBytes(folder.path("piped.wav"), run.out);
    EXPECT_EQ(readAudio(folder.path("piped.wav")).channels[0].size(), static_cast<std::size_t>(kRate / 2));
    EXPECT_NE(bytesOf(folder.path("summary.json")).find("\"input\": \"-\""), std::string::npos);
}

TEST_F(Scripting, TheExtensionNamesTheFormat)
{
    writeAudio(folder.path("in.wav"), stereoSignal(0.3), kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        const char* output;
        std::vector<std::string> options;
        int exitCode;
        int format; // when written
    };
    // Without --bits the lossless formats keep the input's 16 bits. The last row shows that
    // --format outranks an extension the tool does not know: out.mp3 then holds FLAC.
    const std::vector<Case> cases = {
        {"out.flac", {}, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out.FLAC", {}, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out.aif", {}, 0, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out.aiff", {"--bits", "24"}, 0, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"out.ogg", {}, 0, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"out.oga", {}, 0, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"out.wav", {"--bits", "32"}, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.mp3", {}, 2, 0},
        {"no-extension", {}, 2, 0},
        {"out.mp3", {"--format", "flac"}, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{folder.path("in.wav"), "-y", "-q", "-o", folder.path(c.output)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolResult run = runTool(arguments);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find("cannot tell the format"), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(folder.path(c.output)));
            continue;
        }
        // The format is read from the file's content, so an extension alone cannot satisfy this.
        EXPECT_EQ(readAudio(folder.path(c.output)).format, c.format);
        std::filesystem::remove(folder.path(c.output));
    }
}

TEST_F(Scripting, ClippingIsCountedOrRefused)
{
    // Half of full scale, raised 18 dB by Trim: far beyond what integers hold.
    writeAudio(folder.path("in.wav"), stereoSignal(0.5, 0.5f), kRate, kFloatWav);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        bool warned;
        bool written;
    };
    // Float output keeps values beyond full scale, so it neither warns nor fails, even with
    // --no-clip. Integer output clips with a warning, or with --no-clip is refused and leaves no
    // file.
    const std::vector<Case> cases = {
        {"24-bit", {"--bits", "24"}, 0, true, true},
        {"16-bit FLAC", {"--format", "flac", "--bits", "16"}, 0, true, true},
        {"float keeps them", {"--bits", "32"}, 0, false, true},
        {"--no-clip refuses", {"--bits", "24", "--no-clip"}, 4, false, false},
        {"--no-clip with floats", {"--bits", "32", "--no-clip"}, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 18 dB is a factor of about 7.9, which takes a tone of 0.5 to nearly 4 times full scale
        // before any reduction.
        std::vector<std::string> arguments{folder.path("in.wav"), "-y", "-q", "--set", "Trim=18 dB", "-o",
                                           folder.path("out.wav")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err.find("warning:") != std::string::npos, c.warned) << run.err;
        // The warning and the refusal give the same details: how many samples, how far over, and
        // the option that avoids it. Only the warning carries the word "warning:".
        if (c.warned || c.exitCode != 0) {
            EXPECT_NE(run.err.find("samples of the"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("dBFS"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("--bits 32"), std::string::npos) << run.err;
        }
        EXPECT_EQ(std::filesystem::exists(folder.path("out.wav")), c.written);
        // Without this the refused case would find the file of the case before it and seem to have
        // written one.
        std::filesystem::remove(folder.path("out.wav"));
    }
    // Without the gain nothing clips and nothing is said.
    const ToolResult clean = runTool({folder.path("in.wav"), "-q", "--bits", "16", "-o", folder.path("out.wav")});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_TRUE(clean.err.empty()) << clean.err;
}

TEST_F(Scripting, ExistingOutputsNeedOverwrite)
{
    writeAudio(folder.path("in.wav"), stereoSignal(0.3), kRate, kFloatWav);
    // Four bytes that are not audio, so any write by the tool would show.
    writeBytes(folder.path("out.wav"), "mine");
    const ToolResult refused = runTool({folder.path("in.wav"), "-o", folder.path("out.wav")});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_NE(refused.err.find("exists; -y (--overwrite) replaces it"), std::string::npos) << refused.err;
    EXPECT_EQ(bytesOf(folder.path("out.wav")), "mine");
    for (const char* flag : {"-y", "--overwrite"}) {
        // Puts the marker back, so the second spelling also has a foreign file to replace.
        writeBytes(folder.path("out.wav"), "mine");
        const ToolResult run = runTool({folder.path("in.wav"), flag, "-q", "-o", folder.path("out.wav")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // 48000 * 3 / 10 = 14400 frames, the whole 0.3 seconds.
        EXPECT_EQ(readAudio(folder.path("out.wav")).channels[0].size(), static_cast<std::size_t>(kRate * 3 / 10));
    }
}

TEST_F(Scripting, TruncatedInputsAreRefusedUnlessAllowed)
{
    struct Case {
        const char* name;
        int format;
    };
    const std::vector<Case> cases = {
        {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float WAV", kFloatWav},
        {"24-bit AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(folder.path("whole"), stereoSignal(1.0), kRate, c.format);
        const std::string bytes = bytesOf(folder.path("whole"));
        // Keeps the first 40 percent. The header survives and still promises 48000 frames, which
        // is how the tool can tell that the rest is missing.
        writeBytes(folder.path("cut"), bytes.substr(0, bytes.size() * 2 / 5));
        const ToolResult refused = runTool({folder.path("cut"), "-q", "--format", "wav", "-o", folder.path("out.wav")});
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        EXPECT_NE(refused.err.find("ends after"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("of 48000 frames"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));

        const ToolResult allowed =
            runTool({folder.path("cut"), "--allow-truncated", "--format", "wav", "-o", folder.path("out.wav")});
        EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
        EXPECT_NE(allowed.err.find("rendering what is there"), std::string::npos) << allowed.err;
        const std::size_t rendered = readAudio(folder.path("out.wav")).channels[0].size();
        // Only a range is checked, because the number of frames that survive the cut depends on
        // the format.
        EXPECT_GT(rendered, 0u);
        EXPECT_LT(rendered, 48000u);
        // The next case needs the path free: it runs without -y and first expects that no output
        // exists.
        std::filesystem::remove(folder.path("out.wav"));
    }
    // A whole file says nothing.
    const ToolResult whole = runTool({folder.path("whole"), "--format", "wav", "-o", folder.path("out.wav")});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.err.find("ends after"), std::string::npos) << whole.err;
}

TEST_F(Scripting, VersionNamesToolPlugInAndSdk)
{
    const ToolResult run = runTool({"--version"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // rfind with position 0 matches only at the start, so the version line has to come first.
    EXPECT_EQ(run.out.rfind("plyvo-render 1.", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("plug-in: ORQ Plyvo(i) 1."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ORQ Plyvo(i).vst3)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("VST 3 SDK: VST 3."), std::string::npos) << run.out;
}

} // namespace
} // namespace orq::render_test
