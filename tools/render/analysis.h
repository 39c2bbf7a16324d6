// What the summary and the pictures show: loudness and true peak (EBU R 128),
// long-term spectra on a logarithmic frequency axis, and the gain reduction per frequency measured
// as the level difference between the input and the time-aligned output, frame by frame. Both are
// measured a chunk at a time and keep only their running statistics, never the signals.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "audio_file.h"
#include "integrated_loudness.h"
#include "true_peak.h"

namespace orq::render {

struct Loudness {
    double integratedLufs = 0.0; // -infinity for silence
    double truePeakDb = 0.0;     // dBTP, -infinity for silence
};

// Integrated loudness and true peak, a chunk at a time (both libebur128's measures, computed at a
// fraction of its cost).
class LoudnessMeter {
public:
    LoudnessMeter(int channels, double sampleRate);

    void add(const Audio& chunk, std::size_t frames);
    Loudness result() const;

private:
    IntegratedLoudness loudness;
    TruePeakMeter truePeak;
};

struct SpectralComparison {
    std::vector<double> frequencies;   // Hz, logarithmically spaced from 20 Hz to 20 kHz (or Nyquist)
    std::vector<double> inputLevelDb;  // long-term level per point, dB relative to a full-scale sine
    std::vector<double> outputLevelDb;
    std::vector<double> averageReductionDb; // mean over frames where the input is present there
    std::vector<double> maximumReductionDb;
    double secondsPerColumn = 0.0;
    std::vector<std::vector<float>> reductionOverTime; // [column][point], dB
};

// Compares an input with its aligned output (same rate and channels) as both stream in, in chunks
// of any size. Frequencies reach 20 kHz, or topHz when that is lower (the Nyquist frequency by
// default). expectedFrames, the length the input is expected to have, lays out the columns over
// time; a stream that turns out shorter leaves the last columns empty.
class SpectralAccumulator {
public:
    SpectralAccumulator(double sampleRate, std::size_t expectedFrames, double topHz = 0.0);
    ~SpectralAccumulator();
    SpectralAccumulator(const SpectralAccumulator&) = delete;
    SpectralAccumulator& operator=(const SpectralAccumulator&) = delete;

    void addInput(const Audio& chunk);
    void addOutput(const Audio& chunk);
    // Analyses the frames that reach past the end (reading silence there) and gives the result.
    SpectralComparison finish();

private:
    struct Frames;
    std::unique_ptr<Frames> frames;
};

struct ReductionPeak {
    double frequency = 0.0;
    double averageDb = 0.0;
    double maximumDb = 0.0;
};

// The local maxima of the average reduction, largest first, at least minimumDb deep and a third
// of an octave apart.
std::vector<ReductionPeak> largestReductions(const SpectralComparison& comparison, std::size_t count,
                                             double minimumDb = 0.5);

} // namespace orq::render
