#pragma once
// Drives a windowed FFT stream over whole planar signals in blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "spectral/stream/windowed_fft_stream.h"

namespace orq::spectral::testing {

using Stream = stream::WindowedFftStream<float>;
using Frame = stream::SpectralFrame<float>;
// [channel][sample]
using Signals = std::vector<std::vector<float>>;

inline bool pass_through(void*, const Frame&) noexcept { return true; }

inline stream::Config<float> config(std::uint64_t channels, std::uint64_t window_length,
                                    std::uint64_t fft_size, std::uint64_t hop,
                                    std::uint64_t max_block) {
  stream::Config<float> c;
  c.channels = channels;
  c.window_length = window_length;
  c.fft_size = fft_size;
  c.hop = hop;
  c.max_block = max_block;
  // Unity gain for a periodic Hann analysis window.
  c.output_scale = 2.0f * static_cast<float>(hop) / static_cast<float>(window_length);
  c.window_count = 1;
  c.first_frame = 0;
  return c;
}

inline Signals silence(std::size_t channels, std::size_t length) {
  return Signals(channels, std::vector<float>(length, 0.0f));
}

// Processes samples [offset, offset + count) of main and key into the same range of out.
inline stream::Status feed(Stream& s, const Signals& main, const Signals& key, Signals& out,
                           std::size_t offset, std::size_t count) {
  std::vector<std::span<const float>> m;
  std::vector<std::span<const float>> k;
  std::vector<std::span<float>> o;
  for (std::size_t c = 0; c < main.size(); ++c) {
    m.emplace_back(main[c].data() + offset, count);
    k.emplace_back(key[c].data() + offset, count);
    o.emplace_back(out[c].data() + offset, count);
  }
  return s.process_planar(m, k, o, count);
}

// Processes the whole signals, cycling through the given block sizes.
inline Signals run(Stream& s, const Signals& main, const Signals& key,
                   const std::vector<std::size_t>& blocks) {
  Signals out = silence(main.size(), main[0].size());
  std::size_t offset = 0;
  for (std::size_t b = 0; offset < main[0].size(); ++b) {
    const std::size_t count = std::min(blocks[b % blocks.size()], main[0].size() - offset);
    EXPECT_EQ(feed(s, main, key, out, offset, count), stream::Status::ok) << "at " << offset;
    offset += count;
  }
  return out;
}

}  // namespace orq::spectral::testing
