// Feeding the renderer's meters as the render loop does, and the interleaved form the library
// they stand in for reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "audio_file.h"
#include "test_audio.h"

namespace orq::render_test {

inline std::vector<float> interleaved(const Channels& signal)
{
    const std::size_t channels = signal.size(), frames = signal[0].size();
    std::vector<float> out(channels * frames);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t t = 0; t < frames; ++t)
            out[t * channels + c] = signal[c][t];
    return out;
}

// Hands the meter the signal in chunks of chunkFrames. Each chunk holds one sample more than it
// hands over, as the render loop's output may.
template <class Meter>
void feedInChunks(Meter& meter, const Channels& signal, std::size_t chunkFrames)
{
    render::Audio chunk;
    chunk.channels.resize(signal.size());
    for (std::size_t start = 0; start < signal[0].size(); start += chunkFrames) {
        const std::size_t frames = std::min(chunkFrames, signal[0].size() - start);
        for (std::size_t c = 0; c < signal.size(); ++c) {
            chunk.channels[c].assign(signal[c].begin() + static_cast<std::ptrdiff_t>(start),
                                     signal[c].begin() + static_cast<std::ptrdiff_t>(start + frames));
            chunk.channels[c].push_back(4.0f);
        }
        meter.add(chunk, frames);
    }
}

} // namespace orq::render_test
