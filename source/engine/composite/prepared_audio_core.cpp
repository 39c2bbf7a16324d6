/*
 * Manages the life of the heap state behind the audio core and guards each entry to it. prepare
 * builds and validates a whole CoreState before installing it; update and update_parameters_only
 * then replace its live values, and process_planar hands blocks to the stream, whose frame
 * callback gets the same state by raw pointer. Failures in the stream set a latch in that state,
 * which turns away further blocks and updates until reset clears it or prepare installs a new
 * state. Stream statuses are turned into core statuses by translate.
 */
#include "engine/composite/prepared_audio_core.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/composite/core_state.h"
#include "engine/composite/flush_denormals.h"

namespace orq::qelm::composite {

namespace stream = spectral::stream;

// These are defaulted here, not in the header, because destroying the unique_ptr needs the
// complete CoreState. A moved-from core has a null state and reports not_prepared.
PreparedAudioCore::PreparedAudioCore() = default;
PreparedAudioCore::~PreparedAudioCore() = default;
PreparedAudioCore::PreparedAudioCore(PreparedAudioCore&&) noexcept = default;
PreparedAudioCore& PreparedAudioCore::operator=(PreparedAudioCore&&) noexcept = default;

bool PreparedAudioCore::failed() const noexcept { return state_ != nullptr && state_->failed; }

Status PreparedAudioCore::prepare(const Configuration& configuration, const Assets& assets) {
  if (const Status result = validate_configuration(configuration); result != Status::ok) {
    return result;
  }
  if (!valid_parameters(configuration.parameters, configuration.channels)) {
    return Status::invalid_parameters;
  }
  // A real FFT of even size N has N/2 + 1 distinct bins, so 4096 gives 2049.
  const std::uint64_t bins = configuration.fft_size / 2 + 1;
  if (!valid_masks(assets.masks, bins, configuration.channels)) return Status::invalid_masks;
  if (!valid_assets(assets, configuration)) return Status::invalid_assets;

  // Work goes into a local state from here on. Each early return or exception destroys it and
  // leaves state_ as it was.
  auto state = std::make_unique<CoreState>();
  state->configuration = configuration;
  state->parameters = configuration.parameters;
  state->bins = bins;
  const auto n = static_cast<std::size_t>(bins);

  // The vectors must get their size before copy_masks, which writes into existing elements. Later
  // updates reuse this storage, so the bin count can change only through another prepare.
  OwnedMasks& masks = state->masks;
  masks.peak_coefficients.resize(n);
  masks.background_coefficients.resize(n);
  for (std::vector<float>* v :
       {&masks.attack, &masks.release, &masks.exponents, &masks.correction}) {
    v->resize(n);
  }
  for (std::uint64_t c = 0; c < configuration.channels; ++c) masks.sensitivity[c].resize(n);
  copy_masks(assets.masks, configuration.channels, masks);
  state->response_window.assign(assets.response_window.begin(), assets.response_window.end());

  try {
    state->frame.prepare(frame::Geometry{configuration.sample_rate, configuration.fft_size,
                                         configuration.window_length, configuration.overlap,
                                         static_cast<std::int32_t>(configuration.channels),
                                         configuration.blur_passes});
  } catch (const std::invalid_argument&) {
    return Status::invalid_configuration;
  }

  for (std::uint64_t c = 0; c < configuration.channels; ++c) {
    if (state->minimum_phase[c].prepare(configuration.fft_size, configuration.fft_size) !=
        spectral::transforms::Status::ok) {
      return Status::invalid_configuration;
    }
    ChannelWork& work = state->work[c];
    work.gain_curve.assign(n, 0.0f);
    work.filter.assign(n, {});
    work.filtered.assign(n, {});
  }

  // The initialiser is positional, so these values must stay in the order of the stream's fields.
  const stream::Config<float> stream_config{configuration.channels,     configuration.window_length,
                                            configuration.fft_size,     configuration.hop,
                                            configuration.max_block,    configuration.output_scale,
                                            configuration.window_count, configuration.first_frame};
  // The stream is given the address of the heap object, not of this core. That address stays the
  // same when the unique_ptr moves into state_ below, or when the whole core is moved.
  const stream::Status prepared = state->stream.prepare(stream_config, assets.analysis_window,
                                                        &PreparedAudioCore::process_frame,
                                                        state.get(), assets.synthesis_window);
  if (prepared != stream::Status::ok) return translate(prepared);

  state_ = std::move(state);
  return Status::ok;
}

Status PreparedAudioCore::update(const Parameters& parameters, const Masks& masks) noexcept {
  if (!state_) return Status::not_prepared;
  if (state_->failed) return Status::core_failed;
  const std::uint64_t channels = state_->configuration.channels;
  // Both checks come before the first write, so a rejected update leaves the old parameters and
  // the old tables together, never a mix of the two.
  if (!valid_parameters(parameters, channels)) return Status::invalid_parameters;
  if (!valid_masks(masks, state_->bins, channels)) return Status::invalid_masks;
  copy_masks(masks, channels, state_->masks);
  state_->parameters = parameters;
  return Status::ok;
}

Status PreparedAudioCore::update_parameters_only(const Parameters& parameters) noexcept {
  if (!state_) return Status::not_prepared;
  if (state_->failed) return Status::core_failed;
  if (!valid_parameters(parameters, state_->configuration.channels)) {
    return Status::invalid_parameters;
  }
  // The tables are kept, which spares checking and copying them when only scalar values change.
  state_->parameters = parameters;
  return Status::ok;
}

Status PreparedAudioCore::process_planar(std::span<const std::span<const float>> main,
                                         std::span<const std::span<const float>> key,
                                         std::span<const std::span<float>> out,
                                         std::uint64_t count) noexcept {
  if (!state_) return Status::not_prepared;
  if (state_->failed) return Status::core_failed;
  // The guard lives until the function returns, so it covers the stream's work, and the caller's
  // floating-point mode comes back on return.
  const ScopedFlushDenormals flush;
  const stream::Status result = state_->stream.process_planar(main, key, out, count);
  // Only these two results latch. The call in which a frame fails returns processing_failed and
  // later ones return core_failed, whereas a bad shape or non-finite input leaves the core ready
  // for the next block.
  if (result == stream::Status::frame_failed || result == stream::Status::stream_failed) {
    state_->failed = true;
  }
  return translate(result);
}

std::span<const float> PreparedAudioCore::frame_gain(std::size_t lane) const noexcept {
  if (!state_) return {};
  // The view must not be kept across prepare, since a successful one destroys the state it came
  // from.
  return state_->frame.gain(lane);
}

std::uint64_t PreparedAudioCore::window_length() const noexcept {
  return state_ ? state_->configuration.window_length : 0;
}

std::uint64_t PreparedAudioCore::fft_size() const noexcept {
  return state_ ? state_->configuration.fft_size : 0;
}

void PreparedAudioCore::reset() noexcept {
  if (!state_) return;
  CoreState& s = *state_;
  s.frame.reset();
  s.stream.reset();
  s.failed = false;
  // The buffers are zeroed but keep their size, so no allocation is needed before the next frame.
  // In mono the second channel's vectors are empty and the fills do nothing.
  for (ChannelWork& work : s.work) {
    std::fill(work.gain_curve.begin(), work.gain_curve.end(), 0.0f);
    std::fill(work.filter.begin(), work.filter.end(), std::complex<float>{});
    std::fill(work.filtered.begin(), work.filtered.end(), std::complex<float>{});
  }
}

Status PreparedAudioCore::translate(stream::Status s) noexcept {
  switch (s) {
    case stream::Status::ok:
      return Status::ok;
    case stream::Status::not_prepared:
      return Status::not_prepared;
    case stream::Status::invalid_config:
      return Status::invalid_configuration;
    case stream::Status::invalid_shape:
      return Status::invalid_shape;
    case stream::Status::invalid_window:
      return Status::invalid_assets;
    case stream::Status::missing_callback:
      return Status::missing_operator;
    case stream::Status::non_finite_input:
      return Status::non_finite_input;
    case stream::Status::frame_failed:
      return Status::processing_failed;
    case stream::Status::stream_failed:
      return Status::core_failed;
    case stream::Status::counter_overflow:
      return Status::counter_overflow;
  }
  // The stream's reserved 9 and 10 keep their place among the core's reserved 11 and 12; any
  // other value is not a stream status.
  const int value = static_cast<int>(s);
  // The shift by two maps 9 to 11 and 10 to 12; a plain cast would turn them into
  // processing_failed and core_failed.
  if (value == 9 || value == 10) return static_cast<Status>(value + 2);
  return Status::processing_failed;
}

}  // namespace orq::qelm::composite
