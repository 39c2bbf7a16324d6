#pragma once
// Configuration, status codes and the per-frame record of the windowed FFT stream.
#include <array>
#include <complex>
#include <cstdint>

namespace orq::spectral::stream {

// Values are fixed: callers translate them with a switch.
enum class [[nodiscard]] Status : int {
  ok = 0,
  not_prepared = 1,
  // A Config field is out of range, or preparing the FFT plan failed.
  invalid_config = 2,
  // The block's spans do not match the configuration, or the block is longer than max_block.
  invalid_shape = 3,
  // A window span has the wrong length, is null, or holds a non-finite value.
  invalid_window = 4,
  missing_callback = 5,
  non_finite_input = 6,
  // The callback returned false, a transform failed, or the output ring became non-finite.
  frame_failed = 7,
  // A previous call failed with frame_failed; nothing is processed until reset or prepare.
  stream_failed = 8,
  // 9 and 10 are reserved and never returned.
  counter_overflow = 11,
};

template <typename Sample>
struct Config {
  // Channels of the main input, the key input and the output: 1 or 2.
  std::uint64_t channels = 1;
  // n, samples per analysis frame: 1 to fft_size / 2.
  std::uint64_t window_length = 0;
  // N, transform size: a power of two from 2 to 2^20.
  std::uint64_t fft_size = 0;
  // Samples between frames: 1 to n, and n a multiple of hop.
  std::uint64_t hop = 0;
  // Largest block one process call may pass: 1 to 2^20.
  std::uint64_t max_block = 0;
  // Gain applied to every resynthesised sample as it is added to the output ring; finite.
  Sample output_scale = Sample(1);
  // 1: analysis window only; 2: analysis and synthesis windows.
  std::uint32_t window_count = 1;
  // Sample count at which the first frame is dispatched: 0 to hop.
  std::uint64_t first_frame = 0;
};

// The record handed to the frame callback, valid only during the call. The spectra belong to the
// stream; the callback may rewrite the main spectra, the key spectra are input only.
template <typename Sample>
struct SpectralFrame {
  // The stream's sample count when the frame was dispatched.
  std::uint64_t position = 0;
  std::uint64_t channels = 0;
  std::uint64_t window_length = 0;
  std::uint64_t fft_size = 0;
  std::uint64_t hop = 0;
  // fft_size / 2 + 1 entries in every spectrum.
  std::uint64_t bins = 0;
  // [c]: main spectrum of channel c; [2 + c]: key spectrum of channel c; null for absent channels.
  std::array<std::complex<Sample>*, 4> spectra{};
};

// Called once per frame on the processing thread; returning false makes the frame fail.
template <typename Sample>
using FrameCallback = bool (*)(void* user, const SpectralFrame<Sample>& frame) noexcept;

}  // namespace orq::spectral::stream
