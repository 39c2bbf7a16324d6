// The stage that measures and writes beside the render loop: what it reports and writes is what
// the same work done in line gives, whatever the loop's pace, and a write that fails stops the
// render with its error instead of being lost on the other thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "analysis_stage.h"
#include "render_error.h"
#include "test_audio.h"

namespace orq::render {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kChunk = 32768;

std::filesystem::path scratchFile(const std::string& name)
{
    return std::filesystem::temp_directory_path() /
           (name + "-" + std::to_string(static_cast<long>(getpid())) + ".wav");
}

Audio slice(const render_test::Channels& signal, std::size_t start, std::size_t frames, float gain)
{
    Audio out;
    out.sampleRate = kRate;
    for (const std::vector<float>& channel : signal) {
        out.channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(start),
                                  channel.begin() + static_cast<std::ptrdiff_t>(start + frames));
        for (float& sample : out.channels.back())
            sample *= gain;
    }
    return out;
}

// The output is the input 6 dB down: chunks handed over as a render loop does, through a ring
// shorter than the signal, so buffers are reused.
void runThrough(AnalysisStage& stage, const render_test::Channels& signal)
{
    const std::size_t frames = signal[0].size();
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t count = std::min(kChunk, frames - start);
        StageChunk& chunk = stage.next();
        chunk.fileInput = slice(signal, start, count, 1.0f);
        chunk.pluginOutput = slice(signal, start, count, 0.5f);
        chunk.outputFrames = count;
        stage.submit();
    }
}

render_test::Channels testSignal(double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    return {render_test::added(render_test::noise(frames, 3, 0.2f), render_test::sine(frames, 3000.0, 0.5f, kRate)),
            render_test::noise(frames, 4, 0.3f)};
}

TEST(AnalysisStage, GivesTheFiguresAndTheFileOfTheWorkDoneInLine)
{
    const render_test::Channels signal = testSignal(3.0);
    const std::size_t frames = signal[0].size();
    const std::filesystem::path path = scratchFile("stage-output");
    std::filesystem::remove(path);
    StageResult figures;
    {
        AudioSink sink(path, render_test::kFloatWav, kRate, 2);
        AnalysisStage stage(2, kRate, kRate, frames, kRate / 2.0, &sink);
        runThrough(stage, signal);
        stage.drain();
        figures = stage.result();
        sink.commit();
    }

    LoudnessMeter input(2, kRate), output(2, kRate);
    const Audio whole = slice(signal, 0, frames, 1.0f), half = slice(signal, 0, frames, 0.5f);
    input.add(whole, frames);
    output.add(half, frames);
    EXPECT_DOUBLE_EQ(figures.inputLoudness.integratedLufs, input.result().integratedLufs);
    EXPECT_DOUBLE_EQ(figures.inputLoudness.truePeakDb, input.result().truePeakDb);
    EXPECT_DOUBLE_EQ(figures.outputLoudness.integratedLufs, output.result().integratedLufs);
    EXPECT_DOUBLE_EQ(figures.outputLoudness.truePeakDb, output.result().truePeakDb);
    EXPECT_NEAR(figures.inputLoudness.integratedLufs - figures.outputLoudness.integratedLufs, 6.02, 0.01);
    // A gain of one half is 6 dB of reduction at every frequency the input has.
    ASSERT_FALSE(figures.comparison.averageReductionDb.empty());
    for (std::size_t p = 0; p < figures.comparison.frequencies.size(); p += 40)
        EXPECT_NEAR(figures.comparison.averageReductionDb[p], 6.02, 0.01) << figures.comparison.frequencies[p];

    const render_test::AudioFile written = render_test::readAudio(path.string());
    ASSERT_EQ(written.channels.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ(written.channels[c], half.channels[c]) << "channel " << c;
    std::filesystem::remove(path);
}

// Files may grow no further than a few kilobytes while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    sighandler_t previousHandler;
};

TEST(AnalysisStage, AFailedWriteStopsTheRenderWithItsError)
{
    const render_test::Channels signal = testSignal(4.0);
    const std::filesystem::path path = scratchFile("stage-full");
    std::filesystem::remove(path);
    {
        const FileSizeLimit limit(16384);
        AudioSink sink(path, render_test::kFloatWav, kRate, 2);
        AnalysisStage stage(2, kRate, kRate, signal[0].size(), kRate / 2.0, &sink);
        try {
            runThrough(stage, signal);
            stage.drain();
            ADD_FAILURE() << "the failed write went unreported";
        } catch (const RenderError& failure) {
            EXPECT_EQ(failure.code(), kExitOutput);
            EXPECT_NE(std::string(failure.what()).find("cannot write"), std::string::npos) << failure.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path)); // never committed
}

} // namespace
} // namespace orq::render
