// Integrated loudness (ITU-R BS.1770 / EBU R 128): every channel K-weighted, mean squares over
// 400 ms blocks 100 ms apart, weighted by the channel's position and summed, then the absolute
// (-70 LUFS) and relative (-10 LU) gates. The measure is libebur128's integrated mode, the same
// filter design, block layout, channel weights and gates, so the figures agree to rounding; it
// keeps the filter's memory in registers and runs two channels side by side, at about a quarter
// of the library's cost (which was an eighth of the tool's whole time).
#pragma once

#include <cstddef>
#include <vector>

#include "audio_file.h"

namespace orq::render {

class IntegratedLoudness {
public:
    IntegratedLoudness(int channels, double sampleRate);

    // The first `frames` frames of chunk, which holds at least the meter's channel count.
    void add(const Audio& chunk, std::size_t frames);
    // LUFS; -infinity when no block passes the gates (silence, or less than 400 ms).
    double lufs() const;

    // The K-weighting's two sections, each a biquad with a0 = 1.
    struct Section {
        double b0, b1, b2, a1, a2;
    };
    // The per-sample memory of one channel's filter and its sum of squares in the current 100 ms.
    struct ChannelState {
        double pre1 = 0.0, pre2 = 0.0; // the high shelf
        double low1 = 0.0, low2 = 0.0; // the high pass
        double segment = 0.0;
    };

private:
    void filter(const Audio& chunk, std::size_t from, std::size_t frames);
    void closeSegment();

    Section shelf{}, highPass{};
    std::vector<std::size_t> measured; // the channels that count (a position with a weight)
    std::vector<double> weights;       // per measured channel
    std::vector<ChannelState> states;  // per measured channel
    std::size_t segmentFrames = 0;     // 100 ms, rounded as the library rounds it
    std::size_t inSegment = 0;
    double segments[4] = {};           // the weighted sums of the last four 100 ms segments
    std::size_t segmentsSeen = 0;
    std::vector<double> blocks;        // the mean squares of the blocks above the absolute gate
};

} // namespace orq::render
