// The tools under hostile files, names and folders: no write through a planted link or into a
// planted file, kept modes, no hang on extreme levels, no decoding before the header checks, no
// number that is not finite, and no control character or broken UTF-8 in what they print.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_audio.h"
#include "tool_process.h"

namespace orq::render_test {
namespace {


// Runs the render tool, and the demo tool for its number options, with planted files, extreme
// levels, misleading headers and awkward names. The file tests pass everyOutput to runProgram,
// whose beforeStart callback plants files once the pid is known, and then compare modes and
// contents. The other tests look at time limits, peak memory, exit codes and printed text. Modes
// are read with lstat, so a link is reported as a link and not as its target; a path that cannot
// be read gives 0, which matches no regular file.
mode_t modeOf(const std::string& path)
{
    struct stat info{};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// The mode a newly created file gets from 0666 under the current umask: a mask of 022 gives 0644.
// The checks on outputs compare with this instead of a fixed mode, so they hold whatever umask the
// tests run under.
mode_t newFileMode()
{
    // umask can only be read by setting it, so a value is put in and the old one restored at once.
    // The mask belongs to the whole process; a file created by another thread between the two
    // calls would get 022.
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

// The rate sets both the number of frames and the pitch of the sine. It is not stored in the
// signal, so a caller may write the result under a different rate.
Channels stereoNoise(double seconds, int rate = kRate)
{
    const auto length = static_cast<std::size_t>(seconds * rate);
    return {added(noise(length, 3u, 0.1f), sine(length, 2000.0, 0.2f, rate)),
            added(noise(length, 4u, 0.1f), sine(length, 2000.0, 0.2f, rate))};
}

void writeSilence(const std::string& path, std::size_t frames, int rate, int format)
{
    // Only one block of 65536 frames is allocated here, however long the file is to be, so five
    // minutes of silence need no buffer of that length.
    writeRepeated(path, Channels(2, std::vector<float>(65536, 0.0f)), frames, rate, format);
}

// Every byte is part of well-formed UTF-8, and no control character but a line feed is present.
bool safeForTerminal(const std::string& text, bool allowLineFeeds)
{
    for (std::size_t at = 0; at < text.size();) {
        // char may be signed, which would make bytes from 0x80 up negative and spoil the
        // comparisons below.
        const auto lead = static_cast<unsigned char>(text[at]);
        // The number of leading one bits in the first byte gives the length of the sequence. A
        // continuation byte in this place, such as 0x9b alone, matches none of the patterns and
        // gives 0.
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3
                                             : (lead & 0xf8) == 0xf0 ? 4 : 0;
        // Also refuses a sequence cut off by the end of the text, which keeps the loop below from
        // reading past it.
        if (length == 0 || at + length > text.size())
            return false;
        // The shift leaves only the payload bits of the first byte: a mask of 0x1f for two bytes,
        // 0x0f for three and 0x07 for four.
        auto value = static_cast<char32_t>(length == 1 ? lead : lead & (0x7f >> length));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each further byte adds six bits. For c2 9b the first byte leaves 2, and 2 shifted by
            // six with 0x1b added gives 0x9b.
            value = (value << 6) | (next & 0x3f);
        }
        const bool lineFeed = value == '\n' && allowLineFeeds;
        // The check is on the decoded value, so a control character written as two bytes is found
        // as well: c2 9b becomes 0x9b, within the range 0x7f to 0x9f. Tabs and carriage returns
        // are refused in every case.
        if (!lineFeed && (value < 0x20 || (value >= 0x7f && value <= 0x9f)))
            return false;
        at += length;
    }
    return true;
}

class Hostile : public ::testing::Test {
protected:
    ScratchFolder folder;
};

// Each output the renderer writes, with the option that names it.
const std::vector<std::pair<std::string, std::string>> kOutputs = {
    {"-o", "out.wav"}, {"--save-state", "out.state"}, {"--plot", "out.png"}, {"--plot-time", "time.png"},
    {"--json-out", "out.json"}};

// Builds the arguments for a run that writes all the outputs in kOutputs at once. -y is included
// because some callers create the output files beforehand.
std::vector<std::string> everyOutput(const ScratchFolder& folder, const std::string& input)
{
    std::vector<std::string> arguments{input, "-q", "-y"};
    for (const auto& [option, name] : kOutputs) {
        arguments.push_back(option);
        arguments.push_back(folder.path(name));
    }
    return arguments;
}

TEST_F(Hostile, PlantedLinksAreNeverFollowed)
{
    const std::string in = folder.path("in.wav");
    writeAudio(in, stereoNoise(0.3), kRate, kFloatWav);
    std::ofstream(folder.path("victim")) << "precious";
    RunOptions options;
    // Links at every name a temporary file of this run could get from its pid and a counter: to an
    // existing file and to a name that does not exist yet.
    options.beforeStart = [&](pid_t pid) {
        for (const auto& [option, name] : kOutputs)
            for (int n = 0; n < 10; ++n) {
                // For pid 1234 and out.wav the first name is ".out.wav.partial-1234-0". The
                // pattern has to match the one the renderer uses for its temporary files; if that
                // changes, the links lie at names nobody opens and the test proves nothing.
                const std::string planted = folder.path("." + name + ".partial-" + std::to_string(pid) + "-" +
                                                        std::to_string(n));
                // Even numbers point at a file that exists, odd ones at a name that does not.
                // Opening through the first would overwrite victim, and creating through the
                // second would make a new file elsewhere, so both have to be tried.
                const std::string target = n % 2 == 0 ? folder.path("victim") : folder.path("created-" + name);
                ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
            }
    };
    const ToolResult run = runProgram(everyOutput(folder, in), options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(bytesOf(folder.path("victim")), "precious");
    for (const auto& [option, name] : kOutputs) {
        SCOPED_TRACE(option);
        EXPECT_FALSE(std::filesystem::exists(folder.path("created-" + name)));
        // A link moved into the output's place would fail here, since modeOf does not follow it.
        EXPECT_TRUE(S_ISREG(modeOf(folder.path(name))));
        EXPECT_EQ(modeOf(folder.path(name)) & 0777, newFileMode());
    }
}

TEST_F(Hostile, PlantedFilesAreNeverFilled)
{
    const std::string in = folder.path("in.wav");
    writeAudio(in, stereoNoise(0.3), kRate, kFloatWav);
    // Filled by the callback while runProgram runs and read afterwards, which is why the callback
    // captures by reference.
    std::vector<std::string> planted;
    RunOptions options;
    // World-writable files made in advance at the names a temporary file could get.
    options.beforeStart = [&](pid_t pid) {
        for (const auto& [option, name] : kOutputs)
            for (int n = 0; n < 10; ++n) {
                planted.push_back(folder.path("." + name + ".partial-" + std::to_string(pid) + "-" + std::to_string(n)));
                // Writing an empty string still creates the file, with a size of 0, so any byte
                // found later came from the run.
                std::ofstream(planted.back()) << "";
                // All bits without the three execute bits leave 0666. The permissions are set
                // explicitly because the umask would have removed some of them at creation.
                std::filesystem::permissions(planted.back(), std::filesystem::perms::all &
                                                                 ~std::filesystem::perms::owner_exec &
                                                                 ~std::filesystem::perms::group_exec &
                                                                 ~std::filesystem::perms::others_exec);
            }
    };
    const ToolResult run = runProgram(everyOutput(folder, in), options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& path : planted) {
        // A planted file that is gone was renamed or removed by the run, and file_size would throw
        // on it, so the test stops here first.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << path;
    }
    for (const auto& [option, name] : kOutputs)
        EXPECT_EQ(modeOf(folder.path(name)) & 0777, newFileMode()) << option;
    // Nothing else left behind: the input, the outputs and the planted files.
    EXPECT_EQ(folder.files().size(), 1 + kOutputs.size() + planted.size());
}

TEST_F(Hostile, ReplacedOutputsKeepTheirMode)
{
    const std::string in = folder.path("in.wav");
    writeAudio(in, stereoNoise(0.3), kRate, kFloatWav);
    // One mode for each entry of kOutputs, matched by index, so a new output needs a new mode
    // here. None is 0644, the usual mode of a new file, so an output that was created anew without
    // taking over the old mode shows up.
    const mode_t modes[] = {0600, 0640, 0604, 0660, 0611};
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
        const std::string path = folder.path(kOutputs[i].second);
        std::ofstream(path) << "old";
        // Set after the file is written, because the mode given at creation is cut down by the
        // umask.
        ASSERT_EQ(chmod(path.c_str(), modes[i]), 0);
    }
    const ToolResult run = runProgram(everyOutput(folder, in), RunOptions{});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
        SCOPED_TRACE(kOutputs[i].first);
        EXPECT_NE(bytesOf(folder.path(kOutputs[i].second)), "old");
        EXPECT_EQ(modeOf(folder.path(kOutputs[i].second)) & 0777, modes[i]);
    }
}

TEST_F(Hostile, PlotsFinishWhateverTheLevel)
{
    const std::size_t length = kRate / 2;
    struct Case {
        const char* name;
        int format;
        std::vector<float> signal;
    };
    std::vector<float> square(length);
    // The sign changes every 48 samples, so one period is 96 samples.
    for (std::size_t t = 0; t < length; ++t)
        square[t] = (t / 48) % 2 == 0 ? 1.0f : -1.0f;
    // 3e38 lies just below the largest float, about 3.4e38, so doubling it overflows, and the
    // square of 1e36 is far out of range too. The squares stay within full scale and jump from one
    // extreme to the other.
    const std::vector<Case> cases = {
        {"constant 1e36", kFloatWav, std::vector<float>(length, 1e36f)},
        {"sine of 3e38", kFloatWav, sine(length, 1000.0, 3e38f, kRate)},
        {"full-scale square, float", kFloatWav, square},
        {"full-scale square, 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, square},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.path("in.wav");
        writeAudio(in, {c.signal, c.signal}, kRate, c.format);
        RunOptions options;
        options.timeoutSeconds = 60.0;
        const ToolResult run = runProgram({in, "-y", "-q", "-o", folder.path("out.wav"), "--plot",
                                           folder.path("out.png"), "--plot-time", folder.path("time.png"), "--json"},
                                          options);
        // Stops before the exit code and the pictures are looked at, since a run that was cut off
        // has nothing useful to say about either.
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const char* picture : {"out.png", "time.png"})
            EXPECT_EQ(bytesOf(folder.path(picture)).substr(0, 4), "\x89PNG") << picture;
        EXPECT_EQ(run.out.front(), '{');
    }
}

TEST_F(Hostile, HeadersAreCheckedBeforeDecoding)
{
    // Five minutes of silence in a few kilobytes, at a rate the plug-in does not take, as input and
    // as sidechain; and the same refusals for a second-long file, for the memory a refusal needs.
    const std::size_t longFrames = 5 * 60 * 32000;
    writeSilence(folder.path("long32k.flac"), longFrames, 32000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeSilence(folder.path("short32k.flac"), 32000, 32000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeSilence(folder.path("long44k.flac"), 5 * 60 * 44100, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeSilence(folder.path("short44k.flac"), 44100, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio(folder.path("in.wav"), stereoNoise(0.5), kRate, kFloatWav);
    // About 100 frames made at kRate but stored with a rate of 1 Hz in the header, so the file is
    // tiny and only its rate is extreme.
    writeAudio(folder.path("one-hertz.wav"), stereoNoise(100.0 / kRate), 1, kFloatWav);
    struct Case {
        const char* name;
        std::vector<std::string> small, large;
        const char* message;
    };
    // The first two rows pair a one-second file with a five-minute one of the same rate. The
    // resampling row has the same arguments on both sides, so its memory comparison says little;
    // what counts there is the refusal itself and the time limit.
    const std::vector<Case> cases = {
        {"input rate", {folder.path("short32k.flac")}, {folder.path("long32k.flac")}, "32000 Hz"},
        {"sidechain rate",
         {folder.path("in.wav"), "--sidechain", folder.path("short44k.flac")},
         {folder.path("in.wav"), "--sidechain", folder.path("long44k.flac")},
         "same rate"},
        {"resampling ratio", {folder.path("one-hertz.wav"), "--resample"}, {folder.path("one-hertz.wav"), "--resample"},
         "cannot be resampled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> small = c.small, large = c.large;
        for (auto* arguments : {&small, &large}) {
            arguments->push_back("-o");
            arguments->push_back(folder.path("out.wav"));
        }
        RunOptions options;
        options.timeoutSeconds = 60.0;
        // The short file's run serves as the baseline, so the memory that the program and its
        // libraries need anyway drops out of the comparison. 9.6 million stereo frames take 38.4
        // MB even as 16-bit samples, well above the margin of 20000 kB.
        const ToolResult refusedSmall = runProgram(small, options);
        const ToolResult refusedLarge = runProgram(large, options);
        EXPECT_EQ(refusedLarge.exitCode, 3) << refusedLarge.err;
        EXPECT_NE(refusedLarge.err.find(c.message), std::string::npos) << refusedLarge.err;
        // The five minutes decoded would take 38 MB or more (77 MB for 44.1 kHz).
        EXPECT_LT(refusedLarge.peakKilobytes, refusedSmall.peakKilobytes + 20000);
        EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));
    }
}

TEST_F(Hostile, NumbersMustBeFinite)
{
    writeAudio(folder.path("in.wav"), stereoNoise(0.2), kRate, kFloatWav);
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
    };
    std::vector<Case> cases;
    // strtod and its relatives accept these spellings as numbers, and 1e999 overflows to infinity,
    // so a check that the text parses is not enough to refuse them.
    for (const char* number : {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "-nan"}) {
        cases.push_back({ORQ_DEMO_TOOL, {folder.path("demo.wav"), "--seconds", number}});
        cases.push_back({ORQ_DEMO_TOOL, {folder.path("demo.wav"), "--rate", number}});
        cases.push_back({ORQ_RENDER_TOOL, {folder.path("in.wav"), "-o", folder.path("out.wav"), "--block", number}});
        cases.push_back({ORQ_RENDER_TOOL, {folder.path("in.wav"), "-o", folder.path("out.wav"), "--bits", number}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[1] + " " + c.arguments.back());
        RunOptions options;
        // Chooses which of the two tools this run starts; the other tests leave the field at its
        // default.
        options.program = c.program;
        const ToolResult run = runProgram(c.arguments, options);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_FALSE(run.err.empty());
        // Both names are checked after each run, whichever tool it was, because a refused number
        // must stop the run before any output is created.
        EXPECT_FALSE(std::filesystem::exists(folder.path("demo.wav")));
        EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));
    }
}

TEST_F(Hostile, NamesAreEscapedOnTheTerminalAndInJson)
{
    struct Case {
        const char* name;
        std::string fileName;
        const char* jsonEscape; // how the JSON writes the unusual part
    };
    const std::vector<Case> cases = {
        {"escape sequence", "in\x1b[2J\x1b]0;owned\a.wav", "\\u001b[2J\\u001b]0;owned\\u0007"},
        {"line feed and carriage return", "in\nfake line\r.wav", "\\u000afake line\\u000d"},
        {"bytes that are not UTF-8", "in\xff\xfe.wav", "\\ufffd\\ufffd"},
        {"C1 control", "in\xc2\x9b" "31m.wav", "\\u009b31m"},
        {"overlong slash", "in\xc0\xaf.wav", "\\ufffd\\ufffd"},
        {"plain UTF-8 stays", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x99\xaa.wav", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x99\xaa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.path(c.fileName);
        writeAudio(in, stereoNoise(0.2), kRate, kFloatWav);
        // Run without -q, so that the ordinary report is printed and can be checked along with the
        // JSON file.
        const ToolResult text = runProgram({in, "-y", "-o", folder.path("out.wav"), "--json-out", folder.path("out.json")},
                                           RunOptions{});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_TRUE(safeForTerminal(text.out, true)) << text.out;
        EXPECT_TRUE(safeForTerminal(text.err, true)) << text.err;
        const std::string json = bytesOf(folder.path("out.json"));
        EXPECT_TRUE(safeForTerminal(json, true)) << json;
        // Needed besides the check above, which allows line feeds because the JSON is laid out in
        // lines; a raw line feed from the file name would pass there but is missing its escape
        // here.
        EXPECT_NE(json.find(c.jsonEscape), std::string::npos) << json;

        // The missing sidechain's path contains the unusual name, so the error message has to
        // print it.
        const ToolResult failed =
            runProgram({in, "-y", "-o", folder.path("out.wav"), "--sidechain", in + ".missing"}, RunOptions{});
        EXPECT_EQ(failed.exitCode, 3);
        // A line feed from the name printed as it is would make a second line that looks like a
        // message of the tool.
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
        // The last character is the line feed that ends the message. It is cut off so that no line
        // feed at all is allowed in the rest.
        EXPECT_TRUE(safeForTerminal(failed.err.substr(0, failed.err.size() - 1), false)) << failed.err;
        std::filesystem::remove(in);
    }
}

} // namespace
} // namespace orq::render_test
