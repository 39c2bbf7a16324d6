// What the summary and the pictures show: loudness and true peak (EBU R 128 through libebur128),
// long-term spectra on a logarithmic frequency axis, and the gain reduction per frequency measured
// as the level difference between the input and the time-aligned output, frame by frame.
#pragma once

#include <cstddef>
#include <vector>

#include "audio_file.h"

namespace orq::render {

struct Loudness {
    double integratedLufs = 0.0; // -infinity for silence
    double truePeakDb = 0.0;     // dBTP, -infinity for silence
};

Loudness measureLoudness(const Audio& audio);

struct SpectralComparison {
    std::vector<double> frequencies;   // Hz, logarithmically spaced from 20 Hz to 20 kHz (or Nyquist)
    std::vector<double> inputLevelDb;  // long-term level per point, dB relative to a full-scale sine
    std::vector<double> outputLevelDb;
    std::vector<double> averageReductionDb; // mean over frames where the input is present there
    std::vector<double> maximumReductionDb;
    double secondsPerColumn = 0.0;
    std::vector<std::vector<float>> reductionOverTime; // [column][point], dB
};

// input and output have the same rate, channels and length (output aligned with input).
// Frequencies reach 20 kHz, or topHz when that is lower (the Nyquist frequency by default).
SpectralComparison compareSpectra(const Audio& input, const Audio& output, double topHz = 0.0);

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
