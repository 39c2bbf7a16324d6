#include "spectral/stream/windowed_fft_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "spectral/transforms/real_fft_plan.h"
#include "spectral/vector/bin_math.h"

namespace orq::spectral::stream {
namespace {

constexpr std::uint64_t kMaxFftSize = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxBlock = std::uint64_t{1} << 20;

template <typename Sample>
bool valid_config(const Config<Sample>& config) noexcept {
  const std::uint64_t n = config.window_length;
  const std::uint64_t fft = config.fft_size;
  return (config.channels == 1 || config.channels == 2) && fft >= 2 && fft <= kMaxFftSize &&
         std::has_single_bit(fft) && n >= 1 && n <= fft / 2 && config.hop >= 1 &&
         config.hop <= n && n % config.hop == 0 && config.max_block >= 1 &&
         config.max_block <= kMaxBlock && std::isfinite(config.output_scale) &&
         (config.window_count == 1 || config.window_count == 2) &&
         config.first_frame <= config.hop;
}

bool all_finite(std::span<const float> values) noexcept {
  return vector::bin_math().all_finite(values.data(), values.size());
}

// How many of the last count samples of a and b have the same bits, counted from the end.
template <typename Sample>
std::size_t matching_tail(const Sample* a, const Sample* b, std::size_t count) noexcept {
  if (std::memcmp(a, b, count * sizeof(Sample)) == 0) return count;
  std::size_t same = 0;
  for (std::size_t i = count; i-- > 0 && std::memcmp(a + i, b + i, sizeof(Sample)) == 0;) ++same;
  return same;
}

// True when the two ranges of count samples share any sample.
template <typename Sample>
bool overlap(const Sample* a, const Sample* b, std::uint64_t count) noexcept {
  const std::less<const Sample*> before;
  const auto length = static_cast<std::size_t>(count);
  return before(a, b + length) && before(b, a + length);
}

}  // namespace

template <typename Sample>
struct WindowedFftStream<Sample>::State {
  using Complex = std::complex<Sample>;

  Config<Sample> config;
  FrameCallback callback = nullptr;
  void* user = nullptr;
  transforms::RealFftPlan<Sample> plan;
  std::vector<Sample> analysis_window;
  std::vector<Sample> synthesis_window;
  // channels x n, channel-major.
  std::vector<Sample> main_ring;
  std::vector<Sample> key_ring;
  // channels x N, the overlap-add ring.
  std::vector<Sample> accumulator;
  // N samples, the time-domain frame.
  std::vector<Sample> work;
  // channels x max_block, the block's output before it is copied out.
  std::vector<Sample> output_block;
  // channels x bins each.
  std::vector<Complex> main_spectra;
  std::vector<Complex> key_spectra;
  std::uint64_t write_index = 0;
  std::uint64_t read_index = 0;
  std::uint64_t sample_count = 0;
  std::uint64_t next_frame = 0;
  bool failed = false;
  // How many of the latest samples, up to n, entered the key ring with the same bits as the
  // main ring; at n the key spectrum is the main spectrum and is not transformed again.
  std::size_t key_equals_main = 0;

  [[nodiscard]] std::size_t n() const noexcept {
    return static_cast<std::size_t>(config.window_length);
  }
  [[nodiscard]] std::size_t fft_size() const noexcept {
    return static_cast<std::size_t>(config.fft_size);
  }
  [[nodiscard]] std::size_t bins() const noexcept { return fft_size() / 2 + 1; }
  [[nodiscard]] std::size_t channels() const noexcept {
    return static_cast<std::size_t>(config.channels);
  }

  void reset() noexcept {
    std::fill(main_ring.begin(), main_ring.end(), Sample(0));
    std::fill(key_ring.begin(), key_ring.end(), Sample(0));
    std::fill(accumulator.begin(), accumulator.end(), Sample(0));
    std::fill(work.begin(), work.end(), Sample(0));
    std::fill(main_spectra.begin(), main_spectra.end(), Complex{});
    std::fill(key_spectra.begin(), key_spectra.end(), Complex{});
    std::fill(output_block.begin(), output_block.end(), Sample(0));
    sample_count = 0;
    write_index = 0;
    read_index = 0;
    next_frame = config.first_frame;
    failed = false;
    // Both rings are zero.
    key_equals_main = n();
  }

  // Windows the ring's last n samples (oldest first) into the zero-padded work buffer and
  // transforms it.
  bool analyse(std::span<const Sample> ring, std::span<Complex> spectrum) noexcept {
    const std::size_t length = n();
    const auto start = static_cast<std::size_t>(write_index);
    const std::size_t first_part = length - start;
    for (std::size_t j = 0; j < first_part; ++j) {
      work[j] = ring[start + j] * analysis_window[j];
    }
    for (std::size_t j = first_part; j < length; ++j) {
      work[j] = ring[j - first_part] * analysis_window[j];
    }
    std::fill(work.begin() + static_cast<std::ptrdiff_t>(length), work.end(), Sample(0));
    // The ring holds only finite samples (checked on entry) and the window is finite.
    return plan.forward_unchecked(work.data(), spectrum.data());
  }

  // Adds scale * frame[j] (times the synthesis window, if any) to the accumulator slots from
  // read_index onward. Every updated slot must stay finite.
  bool overlap_add(std::span<Sample> ring) noexcept {
    const std::size_t size = fft_size();
    const Sample scale = config.output_scale;
    const auto start = static_cast<std::size_t>(read_index);
    if (config.window_count == 2) {
      bool finite = true;
      for (std::size_t j = 0; j < n(); ++j) {
        std::size_t slot = start + j;
        if (slot >= size) slot -= size;
        ring[slot] = std::fma(scale, work[j] * synthesis_window[j], ring[slot]);
        finite = finite && std::isfinite(ring[slot]);
      }
      return finite;
    }
    // All N samples, in the two runs the ring splits them into: slot = fma(scale, x, slot).
    const vector::BinMath& math = vector::bin_math();
    const std::size_t first = size - start;
    math.blend(scale, work.data(), Sample(1), ring.data() + start, ring.data() + start, first);
    math.blend(scale, work.data() + first, Sample(1), ring.data(), ring.data(), start);
    // Exponent bits all ones: infinite or NaN. Integer tests, so the loop vectorises.
    std::uint32_t non_finite = 0;
    for (const Sample v : ring) {
      non_finite |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(v) & 0x7f800000U) ==
                                               0x7f800000U);
    }
    return non_finite == 0;
  }

  bool dispatch_frame() noexcept {
    const std::size_t channel_count = channels();
    const std::size_t bin_count = bins();
    const std::size_t length = n();
    const std::size_t size = fft_size();
    SpectralFrame<Sample> frame;
    frame.position = sample_count;
    frame.channels = config.channels;
    frame.window_length = config.window_length;
    frame.fft_size = config.fft_size;
    frame.hop = config.hop;
    frame.bins = bin_count;
    for (std::size_t c = 0; c < channel_count; ++c) {
      const std::span<Complex> main_spectrum(main_spectra.data() + c * bin_count, bin_count);
      const std::span<Complex> key_spectrum(key_spectra.data() + c * bin_count, bin_count);
      if (!analyse(std::span<const Sample>(main_ring).subspan(c * length, length),
                   main_spectrum)) {
        return false;
      }
      if (key_equals_main >= length) {
        // The key ring holds the same bits as the main ring: the same spectrum.
        std::copy(main_spectrum.begin(), main_spectrum.end(), key_spectrum.begin());
      } else if (!analyse(std::span<const Sample>(key_ring).subspan(c * length, length),
                         key_spectrum)) {
        return false;
      }
      frame.spectra[c] = main_spectrum.data();
      frame.spectra[2 + c] = key_spectrum.data();
    }
    if (!callback(user, frame)) return false;
    for (std::size_t c = 0; c < channel_count; ++c) {
      const std::span<const Complex> main_spectrum(main_spectra.data() + c * bin_count, bin_count);
      // The callback may have written anything: the edge bins must stay real, and a
      // non-finite value shows in the result.
      if (main_spectrum.front().imag() != Sample(0) || main_spectrum.back().imag() != Sample(0)) {
        return false;
      }
      if (!plan.inverse_unchecked(main_spectrum.data(), work.data())) return false;
      if (!overlap_add(std::span<Sample>(accumulator).subspan(c * size, size))) return false;
    }
    return true;
  }

  // Samples until something other than copying must happen: the next frame, or the end of the
  // input ring or of the output ring.
  [[nodiscard]] std::size_t run_length(std::size_t remaining) const noexcept {
    const auto to_frame = static_cast<std::size_t>(next_frame - sample_count);
    const std::size_t to_ring_end = n() - static_cast<std::size_t>(write_index);
    const std::size_t to_output_end = fft_size() - static_cast<std::size_t>(read_index);
    return std::min({remaining, to_frame, to_ring_end, to_output_end});
  }

  // Takes run input samples per channel from offset on, none of them at a frame, and emits as
  // many output samples into output_block.
  void take(std::span<const std::span<const Sample>> main,
            std::span<const std::span<const Sample>> key, std::size_t offset,
            std::size_t run) noexcept {
    const std::size_t length = n();
    const std::size_t size = fft_size();
    const auto block = static_cast<std::size_t>(config.max_block);
    const auto write = static_cast<std::size_t>(write_index);
    const auto read = static_cast<std::size_t>(read_index);
    std::size_t same_tail = run;
    for (std::size_t c = 0; c < channels(); ++c) {
      Sample* slots = accumulator.data() + c * size + read;
      std::copy_n(slots, run, output_block.data() + c * block + offset);
      std::fill_n(slots, run, Sample(0));
      const Sample* m = main[c].data() + offset;
      const Sample* k = key[c].data() + offset;
      std::copy_n(m, run, main_ring.data() + c * length + write);
      std::copy_n(k, run, key_ring.data() + c * length + write);
      same_tail = std::min(same_tail, matching_tail(m, k, run));
    }
    key_equals_main = same_tail == run ? std::min(length, key_equals_main + run) : same_tail;
    write_index = write + run == length ? 0 : write + run;
    read_index = read + run == size ? 0 : read + run;
    sample_count += run;
  }
};

template <typename Sample>
WindowedFftStream<Sample>::WindowedFftStream() = default;
template <typename Sample>
WindowedFftStream<Sample>::~WindowedFftStream() = default;
template <typename Sample>
WindowedFftStream<Sample>::WindowedFftStream(WindowedFftStream&&) noexcept = default;
template <typename Sample>
WindowedFftStream<Sample>& WindowedFftStream<Sample>::operator=(WindowedFftStream&&) noexcept =
    default;

template <typename Sample>
Status WindowedFftStream<Sample>::prepare(Config<Sample> config,
                                          std::span<const Sample> analysis_window,
                                          FrameCallback callback, void* user,
                                          std::span<const Sample> synthesis_window) {
  if (callback == nullptr) return Status::missing_callback;
  if (!valid_config(config)) return Status::invalid_config;
  const auto n = static_cast<std::size_t>(config.window_length);
  if (analysis_window.size() != n || analysis_window.data() == nullptr) {
    return Status::invalid_window;
  }
  if (config.window_count == 2
          ? synthesis_window.size() != n || synthesis_window.data() == nullptr
          : !synthesis_window.empty()) {
    return Status::invalid_window;
  }
  if (!all_finite(analysis_window) || !all_finite(synthesis_window)) {
    return Status::invalid_window;
  }

  // The per-bin kernels are chosen here, off the audio thread.
  static_cast<void>(vector::bin_math());
  auto state = std::make_unique<State>();
  state->config = config;
  state->callback = callback;
  state->user = user;
  if (state->plan.prepare(config.fft_size) != transforms::Status::ok) {
    return Status::invalid_config;
  }
  const std::size_t channels = state->channels();
  const std::size_t size = state->fft_size();
  state->analysis_window.assign(analysis_window.begin(), analysis_window.end());
  state->synthesis_window.assign(synthesis_window.begin(), synthesis_window.end());
  state->main_ring.resize(channels * n);
  state->key_ring.resize(channels * n);
  state->accumulator.resize(channels * size);
  state->work.resize(size);
  state->output_block.resize(channels * static_cast<std::size_t>(config.max_block));
  state->main_spectra.resize(channels * state->bins());
  state->key_spectra.resize(channels * state->bins());

  state_ = std::move(state);
  state_->reset();
  return Status::ok;
}

template <typename Sample>
void WindowedFftStream<Sample>::reset() noexcept {
  if (state_) state_->reset();
}

template <typename Sample>
bool WindowedFftStream<Sample>::planar_shapes(std::span<const std::span<const Sample>> main,
                                              std::span<const std::span<const Sample>> key,
                                              std::span<const std::span<Sample>> out,
                                              std::uint64_t count) const noexcept {
  if (!state_) return false;
  const std::uint64_t channels = state_->config.channels;
  if (main.size() != channels || key.size() != channels || out.size() != channels) return false;
  const auto length = static_cast<std::size_t>(count);
  const auto matches = [&](const auto& channel) {
    return channel.size() == length && (count == 0 || channel.data() != nullptr);
  };
  if (!std::all_of(main.begin(), main.end(), matches) ||
      !std::all_of(key.begin(), key.end(), matches) ||
      !std::all_of(out.begin(), out.end(), matches)) {
    return false;
  }
  return !(count > 0 && channels == 2 && overlap<Sample>(out[0].data(), out[1].data(), count));
}

template <typename Sample>
Status WindowedFftStream<Sample>::process_planar(std::span<const std::span<const Sample>> main,
                                                 std::span<const std::span<const Sample>> key,
                                                 std::span<const std::span<Sample>> out,
                                                 std::uint64_t count) noexcept {
  if (!state_) return Status::not_prepared;
  State& state = *state_;
  if (state.failed) return Status::stream_failed;
  const Config<Sample>& config = state.config;
  if (count > config.max_block) return Status::invalid_shape;
  const std::uint64_t headroom = std::numeric_limits<std::uint64_t>::max() - count -
                                 config.window_length - config.fft_size - config.hop;
  if (state.sample_count > headroom) return Status::counter_overflow;
  if (!planar_shapes(main, key, out, count)) return Status::invalid_shape;

  const auto length = static_cast<std::size_t>(count);
  const std::size_t channels = state.channels();
  for (std::size_t c = 0; c < channels; ++c) {
    if (!all_finite(main[c].first(length)) || !all_finite(key[c].first(length))) {
      return Status::non_finite_input;
    }
  }
  // A frame is due before the sample at next_frame is taken: a frame at count t covers inputs
  // t - n ... t - 1.
  for (std::size_t i = 0; i < length;) {
    if (state.sample_count == state.next_frame) {
      if (!state.dispatch_frame()) {
        state.failed = true;
        return Status::frame_failed;
      }
      state.next_frame += config.hop;
    }
    const std::size_t run = state.run_length(length - i);
    state.take(main, key, i, run);
    i += run;
  }
  // All input has been read, so the outputs may be the input buffers.
  const auto block = static_cast<std::size_t>(config.max_block);
  for (std::size_t c = 0; c < channels; ++c) {
    std::copy_n(state.output_block.data() + c * block, length, out[c].data());
  }
  return Status::ok;
}

template class WindowedFftStream<float>;

}  // namespace orq::spectral::stream
