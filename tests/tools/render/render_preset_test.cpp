// plyvo-render and VST 3 presets: a saved preset renders as the settings it was saved from, presets
// of another plug-in and damaged files are refused with one message, and names are found in the
// user's preset folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {

// Checks how the tool saves, loads, finds and refuses VST 3 presets. The fixture renders a short
// signal with two changed settings, and that one run yields both a reference file and a preset.
// The tests render again with a preset and judge the run by its samples, its JSON summary, its
// exit code and its message. Successful runs reuse one output path, so a test has to read that
// file before it renders again.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The samples of a file (float WAV headers hold a time stamp, so bytes may differ).
Channels samplesOf(const std::string& path) { return readAudio(path).channels; }

// Copies the bytes instead of casting the pointer, as the offset need not be aligned for a 64-bit
// integer. The value is taken in the machine's own byte order, and the caller must make sure that
// at + 8 lies within the string.
std::int64_t int64At(const std::string& bytes, std::size_t at)
{
    std::int64_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class Presets : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto length = static_cast<std::size_t>(0.5 * kRate);
        writeAudio(in, {added(noise(length, 31u, 0.05f), sine(length, 3000.0, 0.3f, kRate))}, kRate, kFloatWav);
        // Reference and preset come from the same run, so a later difference in samples can only
        // come from loading the preset.
        const ToolResult saved = runTool({in, "-q", "-o", reference, "--set", "Depth=9", "--set", "Band3 Freq=4k",
                                          "--save-preset", preset});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
    }

    // Passes -y because a test may render to the same output more than once. It returns the result
    // unchecked, since some callers expect a failure.
    ToolResult renderWith(const std::string& argument, std::vector<std::string> environment = {})
    {
        RunOptions options;
        options.environment = std::move(environment);
        return runProgram({in, "-q", "-y", "-o", out, "--preset", argument, "--json"}, options);
    }

    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    ScratchFolder folder;
    const std::string in = folder.path("in.wav"), out = folder.path("out.wav");
    const std::string reference = folder.path("reference.wav"), preset = folder.path("strong.vstpreset");
};

TEST_F(Presets, ASavedPresetRendersAsItsSettings)
{
    const ToolResult loaded = renderWith(preset);
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("\"Depth\": \"9.0\""), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("\"Band3 Freq\": \"4000 Hz\""), std::string::npos) << loaded.out;
    // Compared without tolerance, so the render has to be repeatable to the last bit.
    EXPECT_EQ(samplesOf(out), samplesOf(reference));

    // A setting after the preset wins over it.
    RunOptions options;
    const ToolResult overridden =
        runProgram({in, "-q", "-y", "-o", out, "--preset", preset, "--set", "Depth=2", "--json"}, options);
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_NE(overridden.out.find("\"Depth\": \"2.0\""), std::string::npos) << overridden.out;
    EXPECT_NE(samplesOf(out), samplesOf(reference));
}

TEST_F(Presets, ForeignAndDamagedPresetsAreRefused)
{
    const std::string good = bytesOf(preset);
    ASSERT_EQ(good.substr(0, 4), "VST3");
    // Header: "VST3", version, 32 characters of class ID, offset of the chunk list; each list entry
    // is an ID, an offset and a size.
    const std::size_t list = static_cast<std::size_t>(int64At(good, 40));
    ASSERT_EQ(good.substr(list, 4), "List");
    std::string foreign = good;
    // The class ID starts at byte 8, after the magic and the version. The replacement is just as
    // long, so the offsets in the file still hold.
    foreign.replace(8, 4, "ABCD");
    std::string stateDamaged = good;
    // The header ends at 40 + 8 = 48, so this overwrites the first bytes of the state and leaves
    // the container intact.
    stateDamaged.replace(48, 8, std::string(8, '\xff'));
    std::string chunkPastTheEnd = good;
    const std::int64_t huge = 1 << 20;
    // The first list entry follows "List" and a 4-byte count. Its size comes after a 4-byte ID and
    // an 8-byte offset, at list + 20.
    chunkPastTheEnd.replace(list + 8 + 4 + 8, 8, std::string(reinterpret_cast<const char*>(&huge), 8));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"another plug-in's", foreign, "was saved by another plug-in (class ID ABCD"},
        {"cut short", good.substr(0, good.size() / 2), "is not a VST 3 preset or is damaged"},
        {"empty", "", "is not a VST 3 preset or is damaged"},
        {"text", "Depth=9\n", "is not a VST 3 preset or is damaged"},
        {"a chunk past the end", chunkPastTheEnd, "a chunk reaches past the end of the file"},
        {"a state the plug-in refuses", stateDamaged, "the plug-in refused the state in preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.path("bad.vstpreset");
        writeBytes(file, c.bytes);
        const ToolResult refused = renderWith(file);
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        // One newline means the whole refusal is a single line.
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        // The setup writes only the reference, so any file here would come from the refused run.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Presets, NamesAreFoundInTheUsersFolder)
{
    const std::string home = folder.path("home");
    const std::string presets = home + "/.vst3/presets/ORQ/ORQ Plyvo(i)";
    std::filesystem::create_directories(presets);
    std::filesystem::copy_file(preset, presets + "/Strong Tone.vstpreset");
    const std::vector<std::string> environment{"HOME=" + home};

    // The file is called "Strong Tone", so this also shows that case does not matter.
    const ToolResult byName = renderWith("strong TONE", environment);
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(samplesOf(out), samplesOf(reference));

    RunOptions options;
    options.environment = environment;
    const ToolResult listed = runProgram({"--presets"}, options);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Strong Tone\t" + presets), std::string::npos) << listed.out;

    const ToolResult unknown = renderWith("Weak", environment);
    EXPECT_EQ(unknown.exitCode, 2) << unknown.err;
    EXPECT_NE(unknown.err.find("no preset named \"Weak\""), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find(presets), std::string::npos) << unknown.err;

    // A name that ends in .vstpreset is a file, and a missing one says so.
    const ToolResult missing = renderWith("Strong Tone.vstpreset", environment);
    // The preset folder does hold a file of this name, yet it is not searched: exit code 3, not
    // the 2 of an unknown name.
    EXPECT_EQ(missing.exitCode, 3) << missing.err;
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

} // namespace
} // namespace orq::render_test
