#pragma once
// Short-time Fourier analysis, a per-frame callback, and overlap-add resynthesis.
#include <cstdint>
#include <memory>
#include <span>

#include "spectral/stream/stream_types.h"

namespace orq::spectral::stream {

// Cuts up to two channels of main and key input into windowed, zero-padded frames every hop
// samples, hands their spectra to a callback, and overlap-adds the (possibly rewritten) main
// spectra back into the output, exactly window_length samples late.
// Everything is allocated in prepare; process_planar, reset and everything below allocate nothing.
// Not thread-safe: one thread owns the stream and the callback runs on it.
template <typename Sample>
class WindowedFftStream {
 public:
  using FrameCallback = stream::FrameCallback<Sample>;

  WindowedFftStream();
  ~WindowedFftStream();
  WindowedFftStream(WindowedFftStream&&) noexcept;
  WindowedFftStream& operator=(WindowedFftStream&&) noexcept;
  WindowedFftStream(const WindowedFftStream&) = delete;
  WindowedFftStream& operator=(const WindowedFftStream&) = delete;

  // Validates, builds a complete new state aside, swaps it in and resets it. On any failure the
  // previous state, prepared or not, stays in place. synthesis_window must be empty when
  // window_count is 1. Allocation failures propagate as std::bad_alloc.
  Status prepare(Config<Sample> config, std::span<const Sample> analysis_window,
                 FrameCallback callback, void* user, std::span<const Sample> synthesis_window);

  // Clears all history (rings, accumulator, spectra, counters) and the failed latch.
  void reset() noexcept;

  // True when main, key and out each have one entry per channel, every entry has count samples
  // and a non-null pointer (or every entry is empty when count is 0), and two output channels do
  // not overlap. Inputs may alias outputs.
  [[nodiscard]] bool planar_shapes(std::span<const std::span<const Sample>> main,
                                   std::span<const std::span<const Sample>> key,
                                   std::span<const std::span<Sample>> out,
                                   std::uint64_t count) const noexcept;

  // Consumes count samples of main and key and writes count output samples. Rejects bad shapes
  // and non-finite input before any state changes; a failed frame writes no output and latches
  // the stream failed until reset or prepare.
  Status process_planar(std::span<const std::span<const Sample>> main,
                        std::span<const std::span<const Sample>> key,
                        std::span<const std::span<Sample>> out, std::uint64_t count) noexcept;

  [[nodiscard]] bool prepared() const noexcept { return state_ != nullptr; }

 private:
  struct State;

  std::unique_ptr<State> state_;
};

extern template class WindowedFftStream<float>;

}  // namespace orq::spectral::stream
