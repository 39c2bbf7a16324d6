// plyvo-render over several files: each rendered as a single run would render it, into --out-dir
// under --name, side by side with --jobs; failures reported per file without stopping the others.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {

// Renders several files in one run of the tool and checks the report, the exit code and the files
// in --out-dir. The tests compare a batch with single runs, the names made from --name, and the
// batches refused at the start. A batch exits with 0 when every file rendered and 6 when some
// failed, while a refused one gives 2 or 4. The second channel takes seed + 1, so callers use
// seeds two apart to give different files different noise.
Channels signal(std::uint64_t seed)
{
    const auto length = static_cast<std::size_t>(0.4 * kRate);
    return {added(noise(length, seed, 0.05f), sine(length, 2500.0, 0.3f, kRate)),
            added(noise(length, seed + 1, 0.05f), sine(length, 2500.0, 0.3f, kRate))};
}

class Batch : public ::testing::Test {
protected:
    // The tool refuses an --out-dir that is not a folder, with exit code 4, so the folder has to
    // exist before any run.
    void SetUp() override { std::filesystem::create_directory(outDir); }

    // Must stay declared before outDir: members are initialised in order of declaration, and
    // outDir's initialiser calls folder.path.
    ScratchFolder folder;
    const std::string outDir = folder.path("out");
};

TEST_F(Batch, EachFileRendersAsASingleRunAndFailuresStopNoOther)
{
    const std::string wav = folder.path("one.wav"), flac = folder.path("two.flac");
    const std::string broken = folder.path("broken.wav"), taken = folder.path("taken.wav");
    writeAudio(wav, signal(1), kRate, kFloatWav);
    writeAudio(flac, signal(3), kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    writeAudio(taken, signal(5), kRate, kFloatWav);
    std::ofstream(broken) << "not audio";
    // Occupies the name that taken.wav would be rendered to. Without -y the tool must report that
    // file as failed and leave these bytes alone.
    std::ofstream(outDir + "/taken-treated.wav") << "keep me";

    // The broken file comes second, so the run shows that the files after it are still rendered.
    // Two jobs for four files means that files also have to wait for a free job.
    const ToolResult batch =
        runTool({wav, broken, flac, taken, "--out-dir", outDir, "--jobs", "2", "--set", "Depth=6", "-q"});
    EXPECT_EQ(batch.exitCode, 6) << batch.err;
    // The report pads "ok" and "failed" to the same width of eight characters, so the spaces are
    // part of what is checked.
    EXPECT_NE(batch.out.find("ok      " + wav + " -> " + outDir + "/one-treated.wav"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("ok      " + flac + " -> " + outDir + "/two-treated.flac"), std::string::npos)
        << batch.out;
    EXPECT_NE(batch.out.find("failed  " + broken + ": input"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("failed  " + taken + ": \"" + outDir + "/taken-treated.wav\" exists"), std::string::npos)
        << batch.out;
    EXPECT_NE(batch.out.find("4 files: 2 rendered, 2 failed"), std::string::npos) << batch.out;
    EXPECT_EQ(bytesOf(outDir + "/taken-treated.wav"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(outDir + "/broken-treated.wav"));

    // Side by side, each file comes out as it does alone.
    for (const auto& [input, output] : {std::pair{wav, "one-treated.wav"}, std::pair{flac, "two-treated.flac"}}) {
        SCOPED_TRACE(input);
        const std::string alone = folder.path(std::string("alone-") + output);
        // The single run needs the same settings as the batch, and its result goes beside outDir
        // under an "alone-" name so that neither overwrites the other.
        ASSERT_EQ(runTool({input, "-o", alone, "--set", "Depth=6", "-q"}).exitCode, 0);
        const AudioFile expected = readAudio(alone), batched = readAudio(outDir + "/" + output);
        EXPECT_EQ(batched.format, expected.format);
        // Samples are compared exactly, with no tolerance. The render must therefore give the same
        // result on every run, whatever is rendered beside it.
        EXPECT_EQ(batched.channels, expected.channels);
    }

    // Scripts read the same as JSON; a batch with no failure exits 0.
    const ToolResult json = runTool({wav, flac, broken, "--out-dir", outDir, "-y", "--json", "-q"});
    // This run passes -y because the first batch already left both treated files in outDir;
    // without it they would count as failures too.
    EXPECT_EQ(json.exitCode, 6);
    EXPECT_EQ(json.out.front(), '{') << json.out;
    // The line break and the two spaces are matched as well, so a change to the JSON layout or to
    // the order of these keys breaks this line.
    EXPECT_NE(json.out.find("\"rendered\": 2,\n  \"failed\": 1"), std::string::npos) << json.out;
    EXPECT_EQ(runTool({wav, flac, "--out-dir", outDir, "-y", "-q"}).exitCode, 0);
}

TEST_F(Batch, NamesComeFromThePattern)
{
    const std::string input = folder.path("take.flac");
    writeAudio(input, signal(7), kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    struct Case {
        std::vector<std::string> options;
        const char* expected;
    };
    // Without --name the pattern gives the input's name, "-treated" and an extension. {ext}
    // follows the input unless --format is given: take.flac becomes take-treated.flac, or
    // take-treated.wav with --format wav. The last row shows that a pattern without an extension
    // gets none added.
    const std::vector<Case> cases = {
        {{}, "take-treated.flac"},
        {{"--format", "wav"}, "take-treated.wav"},
        {{"--name", "{name}.{ext}"}, "take.flac"},
        {{"--name", "soft {name}.aif"}, "soft take.aif"},
        {{"--name", "{name}", "--format", "ogg"}, "take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<std::string> arguments{input, "--out-dir", outDir, "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // No two rows expect the same name, so a file left by an earlier row cannot satisfy a
        // later one, and no row needs -y.
        EXPECT_TRUE(std::filesystem::exists(outDir + "/" + c.expected)) << run.out;
    }
}

TEST_F(Batch, BatchesThatCannotStartAreRefusedBeforeAnything)
{
    // Two inputs with the same file name in different folders. The default pattern gives both
    // a-treated.wav in outDir, which is the collision one row expects to be refused.
    const std::string a = folder.path("a.wav"), b = folder.path("sub/a.wav");
    std::filesystem::create_directory(folder.path("sub"));
    writeAudio(a, signal(9), kRate, kFloatWav);
    writeAudio(b, signal(9), kRate, kFloatWav);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    // c.wav is never written: its row must be refused for -o, before the tool looks at the inputs.
    const std::vector<Case> cases = {
        {{a, b}, 2, "several inputs need --out-dir"},
        {{a, folder.path("c.wav"), "-o", folder.path("x.wav")}, 2, "-o names a single file"},
        {{a, "--out-dir", outDir, "--plot", folder.path("p.png")}, 2, "--plot names a single file"},
        {{a, b, "--out-dir", outDir}, 2, "would both be written to"},
        {{a, "--out-dir", outDir, "--name", "{stem}.wav"}, 2, "unknown field {stem}"},
        {{a, "--out-dir", outDir, "--name", "x/{name}.wav"}, 2, "is not a file name"},
        {{a, "-", "--out-dir", outDir}, 2, "stdin (-) cannot be one of a batch's inputs"},
        {{a, "--out-dir", folder.path("missing")}, 4, "is not a folder"},
        {{a, "--out-dir", outDir, "--jobs", "-1"}, 2, "--jobs must be between"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult refused = runTool(c.arguments);
        EXPECT_EQ(refused.exitCode, c.exitCode) << refused.err;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        // a.wav is a valid input in every row, so an empty folder shows that the refusal came
        // before the first file was rendered.
        EXPECT_TRUE(std::filesystem::is_empty(outDir));
    }
}

} // namespace
} // namespace orq::render_test
