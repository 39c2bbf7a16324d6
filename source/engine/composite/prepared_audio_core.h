#pragma once
// The engine as the processor sees it: planar blocks of main and key audio in, the processed main
// audio out, window_length samples late. Each STFT frame runs the resonance detector on the key
// spectra, mixes its gains with the dry path, turns every channel's gain curve into a
// minimum-phase filter and applies it to the main spectra.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/composite/core_types.h"
#include "spectral/stream/stream_types.h"

namespace orq::qelm::composite {

struct CoreState;

class PreparedAudioCore {
 public:
  PreparedAudioCore();
  ~PreparedAudioCore();
  PreparedAudioCore(PreparedAudioCore&&) noexcept;
  PreparedAudioCore& operator=(PreparedAudioCore&&) noexcept;
  PreparedAudioCore(const PreparedAudioCore&) = delete;
  PreparedAudioCore& operator=(const PreparedAudioCore&) = delete;

  // missing_operator when an operator is null, else invalid_configuration for any field out of
  // range; ok otherwise.
  [[nodiscard]] static Status validate_configuration(const Configuration& configuration) noexcept;
  [[nodiscard]] static bool valid_parameters(const Parameters& parameters,
                                             std::uint64_t channels) noexcept;
  [[nodiscard]] static bool valid_masks(const Masks& masks, std::uint64_t bins,
                                        std::uint64_t channels) noexcept;

  // Validates everything, builds a complete new state aside (copying the masks and the response
  // window) and swaps it in. Any failure keeps the previous state, prepared or not. Allocation
  // failures propagate as std::bad_alloc.
  Status prepare(const Configuration& configuration, const Assets& assets);

  // New parameters and table contents between blocks, without touching any history. No
  // allocation.
  Status update(const Parameters& parameters, const Masks& masks) noexcept;
  Status update_parameters_only(const Parameters& parameters) noexcept;

  // Consumes count samples of main and key per channel and writes count processed samples per
  // channel. Rejects bad shapes and non-finite input before any state changes (nothing written).
  Status process_planar(std::span<const std::span<const float>> main,
                        std::span<const std::span<const float>> key,
                        std::span<const std::span<float>> out, std::uint64_t count) noexcept;

  // Clears all history and the failed latch; tables and parameters stay.
  void reset() noexcept;

  // The core status for a stream status.
  [[nodiscard]] static Status translate(spectral::stream::Status status) noexcept;

  // The stream's frame callback; `state` is the core's State.
  static bool process_frame(void* state,
                            const spectral::stream::SpectralFrame<float>& frame) noexcept;

  [[nodiscard]] bool prepared() const noexcept { return state_ != nullptr; }
  [[nodiscard]] bool failed() const noexcept;

  // Read-only views for the processor's display: the spectral frame's last gain of one lane
  // (empty when not prepared or not a lane), and the prepared window length and FFT size (0 when
  // not prepared).
  [[nodiscard]] std::span<const float> frame_gain(std::size_t lane) const noexcept;
  [[nodiscard]] std::uint64_t window_length() const noexcept;
  [[nodiscard]] std::uint64_t fft_size() const noexcept;

 private:
  std::unique_ptr<CoreState> state_;
};

}  // namespace orq::qelm::composite
