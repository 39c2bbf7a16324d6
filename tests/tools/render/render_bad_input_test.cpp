// Every bad input gives one clear message on stderr, its exit code, and no output file; the input
// is never modified.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {


// Runs the render tool on one kind of bad input at a time and compares exit code, stderr and the
// scratch folder with what is expected. The fixture writes its files before each test; argument
// lists name them in braces, expand turns those into paths, and runTool returns the exit code and
// both streams. Exit codes fall into groups: 2 for arguments, 3 for input, sidechain and state
// files, 4 for outputs, 5 for the plug-in module. The later tests cover paths that cannot be
// opened or created, some through file types and some through permissions.
void writeBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the tool later finds all the bytes on disk.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files every case starts from, in a scratch folder; arguments name them by {placeholder}.
class BadInput : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the files are written again each time and
    // a test may change their permissions without affecting the next.
    void SetUp() override
    {
        // Despite its name this makes as many channels as asked for, here 1 to 3. The seeds count
        // up from 7, so the noise differs between channels while the sine is the same in each.
        const auto stereo = [](std::size_t length, int channels) {
            Channels signal;
            for (int c = 0; c < channels; ++c)
                signal.push_back(added(noise(length, 7u + static_cast<unsigned>(c), 0.1f), sine(length, 2000.0, 0.2f, kRate)));
            return signal;
        };
        writeAudio(folder.path("in.wav"), stereo(kRate / 2, 2), kRate, kFloatWav);
        // It has as many frames as in.wav, so the sidechain rate row can fail on the rate in the
        // header and not on a shorter key.
        writeAudio(folder.path("key44.wav"), stereo(kRate / 2, 1), 44100, kFloatWav);
        // Half as many frames as in.wav at the same rate, so only the length is wrong.
        writeAudio(folder.path("short-key.wav"), stereo(kRate / 4, 1), kRate, kFloatWav);
        writeAudio(folder.path("three.wav"), stereo(kRate / 4, 3), kRate, kFloatWav);
        writeBytes(folder.path("notes.wav"), "these are notes, not audio\n");
        // One byte shorter than garbage.state, whose content is at fault instead. The size row
        // also expects the message to give the length found, 239 bytes.
        writeBytes(folder.path("short.state"), std::string(239, '\0'));
        writeBytes(folder.path("garbage.state"), std::string(240, '\x7f'));
        writeAudio(folder.path("existing.wav"), stereo(kRate / 8, 2), kRate, kFloatWav);
        // An empty folder that serves three rows: as input, as output, and as a module with
        // nothing in it to load.
        std::filesystem::create_directories(folder.path("Empty.vst3"));
        std::filesystem::create_directories(folder.path("take.wav"));
    }

    // Replaces each {name} by the path of that name in the scratch folder. For "{in.wav}", at is 0
    // and close is 7, so the 6 characters between them go to folder.path and all 8 are replaced.
    // Each opening brace needs a closing one after it.
    std::vector<std::string> expand(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> out;
        for (std::string a : arguments) {
            // The search starts from the front after every replacement, so the folder's own path
            // must not contain an opening brace. Arguments without one, such as "--set", pass
            // unchanged.
            for (std::size_t at; (at = a.find('{')) != std::string::npos;) {
                const std::size_t close = a.find('}', at);
                a.replace(at, close - at + 1, folder.path(a.substr(at + 1, close - at - 1)));
            }
            out.push_back(a);
        }
        return out;
    }

    ScratchFolder folder;
};

// One run of the tool and the answer it must give. The arguments still hold their placeholders;
// they are expanded just before the run.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<const char*> message; // every part must appear on stderr
};

TEST_F(BadInput, EachCaseFailsCleanly)
{
    // The message parts are fragments, so the wording and paths between them may change without
    // breaking a row. ORQ_EMPTY_BUNDLE has no braces around it because it is not a scratch file.
    const std::vector<Case> cases = {
        {"missing input", {"{absent.wav}", "-o", "{out.wav}"}, 3, {"does not exist"}},
        {"folder as input", {"{Empty.vst3}", "-o", "{out.wav}"}, 3, {"is a folder"}},
        {"not audio", {"{notes.wav}", "-o", "{out.wav}"}, 3, {"notes.wav", "not an audio file"}},
        {"three channels", {"{three.wav}", "-o", "{out.wav}"}, 3, {"3 channels", "mono and stereo"}},
        {"sidechain rate", {"{in.wav}", "--sidechain", "{key44.wav}", "-o", "{out.wav}"}, 3,
         {"44100 Hz", "48000 Hz", "same rate"}},
        {"sidechain length", {"{in.wav}", "--sidechain", "{short-key.wav}", "-o", "{out.wav}"}, 3,
         {"shorter than the input"}},
        {"unknown title", {"{in.wav}", "--set", "Dpeth=6", "-o", "{out.wav}"}, 2,
         {"no parameter is called \"Dpeth\"", "did you mean \"Depth\""}},
        {"value of a frequency", {"{in.wav}", "--set", "Band2 Freq=5 dB", "-o", "{out.wav}"}, 2,
         {"\"5 dB\" is not a value of \"Band2 Freq\"", "20.0 Hz", "20000 Hz", "\"2k5\""}},
        {"value of a choice", {"{in.wav}", "--set", "Low Cut Slope=96 dB/oct", "-o", "{out.wav}"}, 2,
         {"\"6 dB/oct\", \"12 dB/oct\", \"24 dB/oct\" or \"48 dB/oct\""}},
        {"value out of range", {"{in.wav}", "--set", "Depth=19", "-o", "{out.wav}"}, 2, {"\"-18.0\" to \"18.0\""}},
        {"setting without value", {"{in.wav}", "--set", "Depth", "-o", "{out.wav}"}, 2, {"Title=value"}},
        {"state of the wrong size", {"{in.wav}", "--state", "{short.state}", "-o", "{out.wav}"}, 3,
         {"refused the state", "239 bytes"}},
        {"state of the wrong content", {"{in.wav}", "--state", "{garbage.state}", "-o", "{out.wav}"}, 3,
         {"refused the state"}},
        {"missing state", {"{in.wav}", "--state", "{absent.state}", "-o", "{out.wav}"}, 3, {"does not exist"}},
        {"output folder missing", {"{in.wav}", "-o", "{nowhere/out.wav}"}, 4, {"cannot write", "does not exist"}},
        {"output is a folder", {"{in.wav}", "-o", "{Empty.vst3}"}, 4, {"it is a folder"}},
        {"output names the input", {"{in.wav}", "-o", "{in.wav}"}, 4, {"names an input file"}},
        {"output names the input, with -y", {"{in.wav}", "-y", "-o", "{in.wav}"}, 4, {"names an input file"}},
        {"output exists", {"{in.wav}", "-o", "{existing.wav}"}, 4, {"existing.wav\" exists", "--overwrite"}},
        {"picture exists", {"{in.wav}", "--plot", "{existing.wav}"}, 4, {"existing.wav\" exists", "--overwrite"}},
        {"state output names the input", {"{in.wav}", "--save-state", "{in.wav}"}, 4, {"names an input file"}},
        {"module that is no bundle", {"{in.wav}", "-o", "{out.wav}", "--plugin", "{Empty.vst3}"}, 5,
         {"cannot load the plug-in"}},
        {"module without classes", {"{in.wav}", "-o", "{out.wav}", "--plugin", ORQ_EMPTY_BUNDLE}, 5,
         {"offers no audio effect class"}},
        {"two outputs to one file", {"{in.wav}", "-o", "{out.png}", "--plot", "{out.png}"}, 2, {"two outputs"}},
        {"unknown format", {"{in.wav}", "-o", "{out.wav}", "--format", "mp3"}, 2, {"wav, aiff, flac or ogg"}},
        {"bits the container cannot hold", {"{in.wav}", "-o", "{out.flac}", "--format", "flac", "--bits", "32"}, 2,
         {"flac container cannot hold 32-bit float"}},
        {"block of no samples", {"{in.wav}", "-o", "{out.wav}", "--block", "0"}, 2, {"--block"}},
        {"unknown option", {"{in.wav}", "--depth", "6"}, 2, {"--depth"}},
    };
    // Taken once, before the first run, and used as the reference for every row. A file left
    // behind by one row therefore makes the following rows fail too; the first failing trace is
    // the one to look at.
    const std::vector<std::string> before = folder.files();
    const std::string input = bytesOf(folder.path("in.wav")), existing = bytesOf(folder.path("existing.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult run = runTool(expand(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Each part is searched for on its own, so their order in the message is not checked.
        for (const char* part : c.message)
            EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
        // One line on stderr, nothing on stdout, nothing new in the folder, the input untouched.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        // The listing shows files added or removed. A file overwritten in place could leave it
        // unchanged, which is why the bytes of two files are compared as well.
        EXPECT_EQ(folder.files(), before);
        // Three rows name in.wav as an output, one of them with -y, so permission to overwrite
        // must not extend to an input.
        EXPECT_EQ(bytesOf(folder.path("in.wav")), input);
        EXPECT_EQ(bytesOf(folder.path("existing.wav")), existing);
    }
}

// What the two tests below check with permissions, in ways the superuser (as in CI) cannot bypass.
TEST_F(BadInput, InputsThatAreFoldersAreRefusedEvenForTheSuperuser)
{
    // Permission bits do not stop the superuser, but reading a folder as a file fails for every
    // user. take.wav has an audio file's extension, so the name alone does not give it away.
    const std::vector<Case> cases = {
        {"input", {"{take.wav}", "-o", "{out.wav}"}, 3, {"input", "take.wav\" is a folder"}},
        {"sidechain", {"{in.wav}", "--sidechain", "{take.wav}", "-o", "{out.wav}"}, 3,
         {"sidechain", "take.wav\" is a folder"}},
        {"state", {"{in.wav}", "--state", "{take.wav}", "-o", "{out.wav}"}, 3, {"state file", "is a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult run = runTool(expand(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        for (const char* part : c.message)
            EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));
    }
}

// existing.wav is a regular file, so no user can create anything below it. Each output option is
// tried alone, which shows that all five make the same check.
TEST_F(BadInput, OutputsUnderAFileAreRefusedEvenForTheSuperuser)
{
    const std::vector<std::string> before = folder.files();
    for (const char* option : {"-o", "--save-state", "--plot", "--plot-time", "--json-out"}) {
        SCOPED_TRACE(option);
        const ToolResult run = runTool(expand({"{in.wav}", option, "{existing.wav/out}"}));
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("existing.wav\" is a file, not a folder"), std::string::npos) << run.err;
        EXPECT_EQ(folder.files(), before);
    }
}

TEST_F(BadInput, UnreadableInput)
{
    // The superuser is not held back by mode bits, so the run would succeed and the test would
    // fail for no reason. GTEST_SKIP returns from the test at once.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    std::filesystem::permissions(folder.path("in.wav"), std::filesystem::perms::none);
    const ToolResult run = runTool(expand({"{in.wav}", "-o", "{out.wav}"}));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot be read"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));
}

TEST_F(BadInput, UnwritableOutputFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into every folder";
    std::filesystem::create_directories(folder.path("locked"));
    // Read and execute without write: the folder can be entered and listed, so what fails is
    // creating a file in it and not reaching it.
    std::filesystem::permissions(folder.path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ToolResult run = runTool(expand({"{in.wav}", "-o", "{locked/out.wav}"}));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_NE(run.err.find("not writable"), std::string::npos) << run.err;
}

} // namespace
} // namespace orq::render_test
