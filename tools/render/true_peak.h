// The true (inter-sample) peak of a stream, as EBU R 128 measures it: the signal oversampled by a
// polyphase interpolator (4x below 96 kHz, 2x below 192 kHz, none from there on) and its largest
// magnitude, together with the largest sample. The interpolator is libebur128's (a 49-tap
// Hann-windowed sinc), so the figures are the ones its true-peak mode gives, but it runs on planar
// float channels, several outputs at a time in vector registers (true_peak_kernels.h): a fraction
// of the cost.
#pragma once

#include <cstddef>
#include <vector>

#include "audio_file.h"
#include "true_peak_kernels.h"

namespace orq::render {

class TruePeakMeter {
public:
    TruePeakMeter(int channels, double sampleRate);

    // The first `frames` frames of chunk, which holds at least the meter's channel count.
    void add(const Audio& chunk, std::size_t frames);
    // The largest magnitude over every channel so far (linear; 0 for silence).
    double peak() const;

private:
    void measure(std::vector<float>& held, const std::vector<float>& samples, std::size_t frames, float& channelPeak);

    std::vector<InterpolatorPhase> phases; // one per output sample an input sample becomes
    std::size_t reach = 0;              // past samples the interpolator reads
    std::vector<std::vector<float>> held; // per channel: the last `reach` samples, then the chunk
    std::vector<float> peaks;           // per channel
};

} // namespace orq::render
