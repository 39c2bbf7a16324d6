#pragma once
// The processor's audio path from its input buffers to the host's output, free of the SDK: the
// segment and delay buffers, the input encoding (left/right or mid/side, the main input or the
// sidechain as the key), the prepared core, the output stage (sidechain solo, band-solo audition
// filter, mid/side decoding, the host's bypass through a delay line of the latency, peak
// metering) and the per-bin display gains that the core reports. The processor reads the host's
// buses into it and keeps the host calls; everything here runs on the audio thread and allocates
// only in prepare.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/audition/audition_post_filter.h"
#include "engine/composite/prepared_audio_core.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

// How the blocks are routed, worked out once from one snapshot of the parameters and the bus
// layout.
struct AudioRouting {
  std::size_t channels = 2;           // main input and output: 1 or 2
  std::size_t sidechainChannels = 2;  // 1 or 2
  bool midSide = false;               // stereo and "Stereo Mode": the core sees mid and side
  bool useSidechain = false;   // "Sidechain" or "Sidechain Solo On": the sidechain is the key
  bool sidechainSolo = false;  // the output is the key, delayed like the processed signal
  bool bandSolo = false;       // the output passes the audition filter
  bool hostBypass = false;     // the output is the input, delayed like the processed signal
};

// channels and sidechainChannels are 1 or 2.
[[nodiscard]] AudioRouting audio_routing(const RawState& s, std::uint64_t channels,
                                         std::uint64_t sidechainChannels) noexcept;

class AudioPath {
 public:
  using Channels = std::array<std::vector<float>, 2>;

  // The segment's input buffers, n samples per channel, for the caller to fill: the raw main
  // input, and the sidechain when the routing uses it. A channel the bus lacks holds zeros.
  struct Input {
    std::array<std::span<float>, 2> main;
    std::array<std::span<float>, 2> sidechain;
  };

  // Display gains are kept only while captureRequested is true; it is read on every report.
  explicit AudioPath(const std::atomic<bool>& captureRequested) noexcept
      : captureRequested_(captureRequested) {}

  // Sizes the segment buffers for at most `block` samples, the delay lines for `frame` samples
  // (the latency) and the display rows for `bins` bins, then resets. Allocation failures
  // propagate as std::bad_alloc.
  void prepare(std::uint64_t frame, std::uint64_t block, std::uint64_t bins);

  // Clears the delay lines and their position, the fill count, the audition filter's state, the
  // peaks and the display gains. No allocation.
  void reset() noexcept;

  // After a spectrum packet took them: peaks to 0, display gains to 1, no frames counted.
  void clearDisplay() noexcept;

  // The longest segment that prepare sized the buffers for.
  [[nodiscard]] std::size_t maxSegment() const noexcept { return dryInput_[0].size(); }

  // n must not exceed maxSegment().
  [[nodiscard]] Input input(std::size_t n) noexcept;

  // Runs the n samples written through input(n): encoding, core, output stage into out
  // (routing.channels spans of n samples). False when the core fails or band solo finds no valid
  // audition filter; out is then not written.
  bool process(std::size_t n, const AudioRouting& routing, composite::PreparedAudioCore& core,
               std::span<const std::span<float>> out) noexcept;

  // The core's display callback; context is the AudioPath. Keeps the lowest gain per bin of
  // channels 0 and 1 while capture is requested (a NaN gain keeps the stored value) and counts
  // the frames of channel 0.
  static void captureDisplayGain(void* context, std::uint32_t channel, const float* gains,
                                 std::uint64_t count) noexcept;

  [[nodiscard]] audition_math::AuditionPostFilter& audition() noexcept { return audition_; }
  [[nodiscard]] const audition_math::AuditionPostFilter& audition() const noexcept {
    return audition_;
  }
  [[nodiscard]] std::span<const float> displayGain(std::size_t channel) const noexcept {
    return displayGain_[channel];
  }
  [[nodiscard]] std::uint64_t gainFrames() const noexcept { return gainFrames_; }
  [[nodiscard]] const std::array<float, 2>& peaks() const noexcept { return peaks_; }
  // Samples through the delay lines since the last reset, held at the latency.
  [[nodiscard]] std::uint64_t filledSamples() const noexcept { return filledSamples_; }

 private:
  const std::atomic<bool>& captureRequested_;
  audition_math::AuditionPostFilter audition_;
  Channels dryInput_;    // B samples each: the raw main input
  Channels keyPlanar_;   // B samples each: the sidechain as read, then the key, encoded
  Channels mainPlanar_;  // B samples each: the main input, encoded
  Channels corePlanar_;  // B samples each: the core's output
  Channels keyDelay_;    // F samples each: the key delayed by the latency
  Channels dryDelay_;    // F samples each: the raw main input delayed by the latency
  std::size_t delayPosition_ = 0;
  std::uint64_t filledSamples_ = 0;
  Channels displayGain_;  // N/2 + 1 each: lowest gain per bin since the last packet
  std::array<float, 2> peaks_{};
  std::uint64_t gainFrames_ = 0;
};

}  // namespace orq::qelm
