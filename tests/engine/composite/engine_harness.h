#pragma once
// Test support for the prepared audio core: test signals, a spectrum meter, a display capture and
// an engine (assets and core) set up like the processor sets it up with factory settings.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/assets/engine_assets.h"
#include "engine/assets/test_factory_settings.h"
#include "engine/composite/prepared_audio_core.h"
#include "spectral/transforms/real_fft_plan.h"
#include "support/deterministic_noise.h"

namespace orq::qelm::test_engine {

using Signal = std::vector<float>;
using Signals = std::vector<Signal>;  // [channel][sample]

using orq::test::Noise;  // deterministic white noise, uniform in [-1, 1)

// Noise falling at about 3 dB per octave (a three-pole approximation of pink noise).
inline Signal pink_noise(std::size_t length, std::uint64_t seed, float scale) {
  Noise white(seed);
  Signal out(length);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  for (float& v : out) {
    const double w = white.next();
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v = static_cast<float>((b0 + b1 + b2 + w * 0.1848) * 0.25) * scale;
  }
  return out;
}

inline Signal plus_sine(Signal s, double frequency, float amplitude, double sample_rate) {
  for (std::size_t t = 0; t < s.size(); ++t) {
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(t) / sample_rate;
    s[t] += amplitude * static_cast<float>(std::sin(phase));
  }
  return s;
}

// Averaged power spectrum (Hann-windowed segments of `size` samples, half overlapping) of
// signal[begin, begin + length).
inline std::vector<double> power_spectrum(std::span<const float> signal, std::size_t begin,
                                          std::size_t length, std::size_t size = 8192) {
  spectral::transforms::RealFftPlan<float> plan;
  if (plan.prepare(size) != spectral::transforms::Status::ok) {
    throw std::invalid_argument("power_spectrum: not a transform size");
  }
  std::vector<float> frame(size);
  std::vector<std::complex<float>> bins(size / 2 + 1);
  std::vector<double> power(size / 2 + 1, 0.0);
  std::size_t segments = 0;
  for (std::size_t start = begin; start + size <= begin + length; start += size / 2) {
    for (std::size_t i = 0; i < size; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                            static_cast<double>(size));
      frame[i] = signal[start + i] * static_cast<float>(w);
    }
    if (plan.forward(frame, bins) != spectral::transforms::Status::ok) {
      throw std::runtime_error("power_spectrum: the transform failed");
    }
    for (std::size_t k = 0; k < bins.size(); ++k)
      power[k] += std::norm(std::complex<double>(bins[k]));
    ++segments;
  }
  for (double& p : power) p /= static_cast<double>(segments);
  return power;
}

inline double band_power(const std::vector<double>& power, std::size_t low, std::size_t high) {
  double sum = 0.0;
  for (std::size_t k = low; k <= high; ++k) sum += power[k];
  return sum;
}

inline double decibels(double ratio) { return 10.0 * std::log10(ratio); }

// Keeps the last gains reported for each channel, without allocating in the callback.
struct DisplayCapture {
  std::array<std::vector<float>, 2> last;
  std::array<std::uint64_t, 2> calls{};
  std::uint64_t wrong_count = 0;
  std::uint64_t gains_below_one = 0;  // over every report
  bool every_gain_in_unit_interval = true;

  void resize(std::uint64_t bins) {
    for (auto& v : last) v.assign(static_cast<std::size_t>(bins), -1.0f);
  }
  static void callback(void* context, std::uint32_t channel, const float* gain,
                       std::uint64_t count) {
    auto& self = *static_cast<DisplayCapture*>(context);
    if (channel > 1 || count != self.last[channel].size()) {
      ++self.wrong_count;
      return;
    }
    ++self.calls[channel];
    for (std::size_t j = 0; j < count; ++j) {
      if (!(gain[j] >= 0.0f && gain[j] <= 1.0f)) self.every_gain_in_unit_interval = false;
      if (gain[j] < 1.0f) ++self.gains_below_one;
      self.last[channel][j] = gain[j];
    }
  }
};

// Assets and core prepared from factory settings (or the given ones).
struct Engine {
  engine_assets::Geometry geometry;
  engine_assets::PhysicalControls controls;
  engine_assets::Nodes nodes;
  std::vector<float> correction;
  engine_assets::EngineAssets assets;
  composite::PreparedAudioCore core;
  composite::Configuration configuration;
  DisplayCapture display;

  explicit Engine(const engine_assets::Geometry& g = factory_geometry(),
                  const engine_assets::PhysicalControls& c = factory_controls(),
                  const engine_assets::Nodes& n = factory_nodes())
      : geometry(g), controls(c), nodes(n), correction(zero_correction_input(g)) {}

  // Prepares assets, then the core; assets that fail to prepare count as invalid_assets.
  composite::Status prepare() {
    if (assets.prepare(geometry, controls, nodes, correction) != engine_assets::Status::ok) {
      return composite::Status::invalid_assets;
    }
    configuration = core_configuration(assets);
    display.resize(geometry.fft_size / 2 + 1);
    configuration.display = &DisplayCapture::callback;
    configuration.display_context = &display;
    return prepare_core();
  }

  // Prepares the core again from `configuration`, for tests that edit it.
  composite::Status prepare_core() { return core.prepare(configuration, assets.assets()); }

  [[nodiscard]] composite::Parameters parameters() const { return configuration.parameters; }

  // Processes samples [begin, end) of every channel in blocks of at most max_block; returns the
  // first status other than ok.
  composite::Status run(const Signals& main, const Signals& key, Signals& out, std::size_t begin,
                        std::size_t end) {
    const auto block = static_cast<std::size_t>(geometry.max_block);
    for (std::size_t t = begin; t < end; t += block) {
      const std::size_t count = std::min(block, end - t);
      std::array<std::span<const float>, 2> m, k;
      std::array<std::span<float>, 2> o;
      const std::size_t channels = main.size();
      for (std::size_t c = 0; c < channels; ++c) {
        m[c] = std::span<const float>(main[c]).subspan(t, count);
        k[c] = std::span<const float>(key[c]).subspan(t, count);
        o[c] = std::span<float>(out[c]).subspan(t, count);
      }
      const composite::Status result =
          core.process_planar(std::span(m.data(), channels), std::span(k.data(), channels),
                              std::span(o.data(), channels), count);
      if (result != composite::Status::ok) return result;
    }
    return composite::Status::ok;
  }
};

inline Signals silent_like(const Signals& s) {
  return Signals(s.size(), Signal(s.empty() ? 0 : s[0].size(), 0.0f));
}

}  // namespace orq::qelm::test_engine
