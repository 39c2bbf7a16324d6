// The work that follows the plug-in, on a thread of its own beside the render loop: the loudness
// and true peak of input and output, the spectra of the plug-in's own input and output, and
// writing the output file. Chunks pass through a short ring in order; their buffers are reused.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include "analysis.h"
#include "audio_file.h"

namespace orq::render {

// One chunk of the stream as the render loop leaves it.
struct StageChunk {
    Audio fileInput;    // the input as read
    Audio pluginInput;  // what the plug-in got, when resampled (otherwise fileInput)
    Audio pluginOutput; // what the plug-in gave
    Audio fileOutput;   // pluginOutput back at the file's rate, when resampled
    std::size_t outputFrames = 0; // the frames of the output at the file's rate to measure and write
    bool resampled = false;

    const Audio& spectraInput() const { return resampled ? pluginInput : fileInput; }
    const Audio& output() const { return resampled ? fileOutput : pluginOutput; }
};

struct StageResult {
    Loudness inputLoudness, outputLoudness;
    SpectralComparison comparison;
};

class AnalysisStage {
public:
    // Spectra at processRate up to topHz (expectedProcessed frames long); loudness at fileRate;
    // output may be null.
    AnalysisStage(int channels, double fileRate, double processRate, std::size_t expectedProcessed, double topHz,
                  AudioSink* output);
    ~AnalysisStage(); // abandons what is queued and stops the thread
    AnalysisStage(const AnalysisStage&) = delete;
    AnalysisStage& operator=(const AnalysisStage&) = delete;

    // The chunk to fill next, emptied (waits while the ring is full). Rethrows a failure of the
    // thread (a failed write).
    StageChunk& next();
    // Hands the chunk from next() over.
    void submit();
    // Waits for every chunk handed over and stops the thread; rethrows a failure.
    void drain();
    // The figures, once drained.
    StageResult result();

    // Seconds the caller has waited for the stage, and the thread's own time so far per kind of work.
    double waitedSeconds() const { return waited; }
    double analysingSeconds() const { return analysing.load(std::memory_order_relaxed); }
    double writingSeconds() const { return writing.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kRing = 4;
    void run();
    void process(StageChunk& chunk);
    void rethrow();

    LoudnessMeter inputLoudness, outputLoudness;
    SpectralAccumulator spectra;
    AudioSink* sink;
    StageChunk ring[kRing];
    std::size_t filled = 0, done = 0; // chunks handed over and chunks processed, counted from the start
    bool closing = false, abandoned = false;
    std::exception_ptr failure;
    double waited = 0.0;
    std::atomic<double> analysing{0.0}, writing{0.0};
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread; // last: starts once everything above is ready
};

} // namespace orq::render
