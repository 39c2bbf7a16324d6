/*
 * Turns one segment of planar samples into the host's output. The caller fills the spans from
 * input(n) and calls process with the same n, which picks the key, encodes main and key, runs the
 * core and then finishes the output sample by sample. prepare must come first, because the buffer
 * sizes it sets also serve as the segment limit and the delay length. The core reports its gains
 * through captureDisplayGain, which gathers minima until clearDisplay sets the rows back to 1.
 */
#include "plugin/processor/audio_path.h"

#include <algorithm>
#include <cmath>

#include "plugin/processor/engine_settings.h"

namespace orq::qelm {
namespace {

bool on(const RawState& s, ParameterIndex parameter) noexcept {
  return s[to_index(parameter)] >= 0.5f;
}

// Left/right to mid/side in place, without the factor 1/2 (the decoder applies it).
void encodeMidSide(std::span<float> first, std::span<float> second) noexcept {
  // The sum waits in a temporary because the difference still needs the old first value. Left 0.8
  // and right 0.2 become 1.0 and 0.6, and the decoder's halved sum and difference give back 0.8
  // and 0.2.
  for (std::size_t j = 0; j < first.size(); ++j) {
    const float sum = first[j] + second[j];
    second[j] = first[j] - second[j];
    first[j] = sum;
  }
}

void assign(std::vector<float>& v, std::uint64_t size, float value) {
  v.assign(static_cast<std::size_t>(size), value);
}

}  // namespace

AudioRouting audio_routing(const RawState& s, std::uint64_t channels,
                           std::uint64_t sidechainChannels) noexcept {
  AudioRouting r;
  // A count other than 1 becomes 2.
  r.channels = channels == 1 ? 1 : 2;
  r.sidechainChannels = sidechainChannels == 1 ? 1 : 2;
  r.midSide = r.channels == 2 && on(s, ParameterIndex::StereoMode);
  r.sidechainSolo = on(s, ParameterIndex::SidechainSoloOn);
  // Solo forces the sidechain as key even with its own switch off; otherwise it would play the
  // main input.
  r.useSidechain = on(s, ParameterIndex::Sidechain) || r.sidechainSolo;
  r.bandSolo = band_solo_active(s);
  r.hostBypass = on(s, ParameterIndex::HostBypass);
  return r;
}

void AudioPath::prepare(std::uint64_t frame, std::uint64_t block, std::uint64_t bins) {
  // Both channels get full buffers even in mono, since process copies both dry inputs and reads
  // both delay lines without looking at the channel count.
  for (std::size_t c = 0; c < 2; ++c) {
    assign(dryInput_[c], block, 0.0f);
    assign(keyPlanar_[c], block, 0.0f);
    assign(mainPlanar_[c], block, 0.0f);
    assign(corePlanar_[c], block, 0.0f);
    assign(keyDelay_[c], frame, 0.0f);
    assign(dryDelay_[c], frame, 0.0f);
    assign(displayGain_[c], bins, 1.0f);
  }
  reset();
}

void AudioPath::reset() noexcept {
  for (std::size_t c = 0; c < 2; ++c) {
    std::fill(keyDelay_[c].begin(), keyDelay_[c].end(), 0.0f);
    std::fill(dryDelay_[c].begin(), dryDelay_[c].end(), 0.0f);
  }
  delayPosition_ = 0;
  filledSamples_ = 0;
  if (audition_.biquad) audition_.biquad->clear_state();
  clearDisplay();
}

void AudioPath::clearDisplay() noexcept {
  peaks_ = {0.0f, 0.0f};
  gainFrames_ = 0;
  for (std::vector<float>& row : displayGain_) std::fill(row.begin(), row.end(), 1.0f);
}

AudioPath::Input AudioPath::input(std::size_t n) noexcept {
  Input in;
  for (std::size_t c = 0; c < 2; ++c) {
    // The spans point into member buffers, so a later prepare can invalidate them. process
    // overwrites the key buffer, so a sidechain must be filled in again for each segment.
    in.main[c] = std::span<float>(dryInput_[c]).first(n);
    in.sidechain[c] = std::span<float>(keyPlanar_[c]).first(n);
  }
  return in;
}

bool AudioPath::process(std::size_t n, const AudioRouting& routing,
                        composite::PreparedAudioCore& core,
                        std::span<const std::span<float>> out) noexcept {
  const std::size_t frame = keyDelay_[0].size();
  const std::size_t channels = routing.channels;
  // Refused before any state changes. A frame of 0 means prepare has not sized the delay lines,
  // and indexing them would run out of bounds.
  if (n == 0 || n > maxSegment() || frame == 0 || channels < 1 || channels > 2 ||
      out.size() != channels) {
    return false;
  }
  const bool stereo = channels == 2;
  const auto segment = [n](std::vector<float>& v) { return std::span<float>(v.data(), n); };

  // Input stage: the key (the sidechain as read, or the main input), then both encoded.
  if (routing.useSidechain) {
    // A mono core takes one key, so a stereo sidechain is averaged: 0.6 and 0.2 give 0.4.
    if (!stereo && routing.sidechainChannels == 2) {
      for (std::size_t j = 0; j < n; ++j) {
        keyPlanar_[0][j] = (keyPlanar_[0][j] + keyPlanar_[1][j]) * 0.5f;
      }
    }
  } else {
    std::copy_n(dryInput_[0].begin(), n, keyPlanar_[0].begin());
    std::copy_n(dryInput_[1].begin(), n, keyPlanar_[1].begin());
  }
  // The core gets a copy because the host bypass later needs dryInput_ unencoded.
  std::copy_n(dryInput_[0].begin(), n, mainPlanar_[0].begin());
  std::copy_n(dryInput_[1].begin(), n, mainPlanar_[1].begin());
  if (routing.midSide) {
    encodeMidSide(segment(mainPlanar_[0]), segment(mainPlanar_[1]));
    encodeMidSide(segment(keyPlanar_[0]), segment(keyPlanar_[1]));
  }

  // Core: input trim, detection, depth, mix, trim, delta and the user's bypass.
  std::array<std::span<const float>, 2> main{};
  std::array<std::span<const float>, 2> key{};
  std::array<std::span<float>, 2> processed{};
  for (std::size_t c = 0; c < channels; ++c) {
    main[c] = segment(mainPlanar_[c]);
    key[c] = segment(keyPlanar_[c]);
    processed[c] = segment(corePlanar_[c]);
  }
  if (core.process_planar(std::span(main.data(), channels), std::span(key.data(), channels),
                          std::span(processed.data(), channels), n) != composite::Status::ok) {
    return false;
  }

  // Output stage.
  audition_math::ExplicitBiquad* filter = nullptr;
  // Looked up before the loop so that a missing filter leaves out and the delay lines untouched,
  // although the core has already consumed the segment.
  if (routing.bandSolo) {
    if (!audition_.biquad || !audition_.biquad->valid) return false;
    filter = &*audition_.biquad;
  }
  float* out0 = out[0].data();
  float* out1 = stereo ? out[1].data() : nullptr;
  for (std::size_t j = 0; j < n; ++j) {
    // Each slot is read before it is overwritten, which delays by exactly frame samples: with
    // 2048, what goes in at slot 5 comes out when the position is back at 5. Both lines are fed in
    // every mode, so switching solo or bypass on finds real history.
    const std::size_t position = delayPosition_;
    const float delayedKey0 = keyDelay_[0][position];
    const float delayedKey1 = keyDelay_[1][position];
    const float delayedDry0 = dryDelay_[0][position];
    const float delayedDry1 = dryDelay_[1][position];
    for (std::size_t c = 0; c < channels; ++c) {
      keyDelay_[c][position] = keyPlanar_[c][j];
      dryDelay_[c][position] = dryInput_[c][j];
    }
    delayPosition_ = position + 1 == frame ? 0 : position + 1;

    // Sidechain solo: the key signal, delayed like the processed output.
    float a = routing.sidechainSolo ? delayedKey0 : corePlanar_[0][j];
    float b = routing.sidechainSolo ? delayedKey1 : (stereo ? corePlanar_[1][j] : 0.0f);
    // Filtering comes before decoding, so in mid/side mode the filter sees mid and side, each with
    // its own channel state.
    if (filter != nullptr) {
      a = static_cast<float>(filter->process_sample(0, static_cast<double>(a)));
      if (stereo) b = static_cast<float>(filter->process_sample(1, static_cast<double>(b)));
    }
    float o0 = routing.midSide ? (a + b) * 0.5f : a;
    float o1 = routing.midSide ? (a - b) * 0.5f : b;
    if (routing.hostBypass) {  // the untouched input, as late as the processed signal
      o0 = delayedDry0;
      o1 = delayedDry1;
    }
    // Metered after the bypass choice, so the peak is that of the samples sent out. A NaN sample
    // fails the comparison inside std::max and leaves the peak as it was.
    peaks_[0] = std::max(peaks_[0], std::fabs(o0));
    out0[j] = o0;
    if (out1 != nullptr) {
      peaks_[1] = std::max(peaks_[1], std::fabs(o1));
      out1[j] = o1;
    }
    filledSamples_ = std::min<std::uint64_t>(filledSamples_ + 1, frame);
  }
  return true;
}

void AudioPath::captureDisplayGain(void* context, std::uint32_t channel, const float* gains,
                                   std::uint64_t count) noexcept {
  auto& self = *static_cast<AudioPath*>(context);
  if (channel > 1 || !self.captureRequested_.load(std::memory_order_relaxed)) return;
  std::vector<float>& row = self.displayGain_[channel];
  // A report whose bin count differs from the prepared rows is dropped whole.
  if (gains == nullptr || count != row.size()) return;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (gains[i] < row[i]) row[i] = gains[i];  // a NaN gain keeps the stored value
  }
  // Counting channel 0 alone makes a stereo frame, reported once per channel, count once.
  if (channel == 0) ++self.gainFrames_;
}

}  // namespace orq::qelm
