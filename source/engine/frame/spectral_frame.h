#pragma once
// The resonance detector: once per STFT frame it turns each channel's key spectrum into a per-bin
// gain between 0 and 1, following how far each bin stands above its spectral surroundings.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/frame/frame_types.h"

namespace orq::qelm::frame {

class SpectralFrame {
 public:
  // Validates the geometry (throws std::invalid_argument "invalid spectral frame geometry") and
  // sizes every array; on any failure, including an allocation failure, the frame is unchanged.
  void prepare(const Geometry& geometry);

  // Back to the initial history: gains 1, everything else 0. No allocation.
  void reset() noexcept;

  [[nodiscard]] bool valid_inputs(std::span<const Channel> channels, const Parameters& parameters,
                                  const Arrays& arrays) const noexcept;

  // Whether process checks the values of the static tables (the six arrays and the channels'
  // sensitivities) on every frame, or an owner that checked them when it stored them vouches for
  // them (their sizes are checked either way).
  enum class Tables { check, checked_by_owner };

  // One frame; returns a status code. The new gains are then available through gain().
  Status process(std::span<const Channel> channels, const Parameters& parameters,
                 const Arrays& arrays, const Operators& operators,
                 Tables tables = Tables::check) noexcept;

  // The last frame's gain of lane k (empty when not prepared or k is not a lane). The view stays
  // valid until the next process, reset or prepare.
  [[nodiscard]] std::span<const float> gain(std::size_t lane) const noexcept;

  [[nodiscard]] bool prepared() const noexcept { return prepared_; }
  [[nodiscard]] const Geometry& geometry() const noexcept { return geometry_; }
  [[nodiscard]] std::uint64_t bins() const noexcept { return bins_; }
  // Per-frame time-averaging coefficient (a 50 ms lag to -20 dB).
  [[nodiscard]] float averaging() const noexcept { return averaging_; }

 private:
  struct Lane {
    std::vector<float> average, average_next;
    std::vector<float> envelope, envelope_next;
    std::vector<float> gain, gain_next;
    std::vector<float> magnitude;
    std::vector<float> linked;
  };
  struct Scratch {
    std::vector<float> mean, blur, rise, fall, background;
  };

  [[nodiscard]] std::size_t lane_count() const noexcept;
  [[nodiscard]] bool valid_inputs(std::span<const Channel> channels, const Parameters& parameters,
                                  const Arrays& arrays, Tables tables) const noexcept;
  Status measure(const Channel& channel, const Parameters& parameters, const Operators& operators,
                 Lane& lane) noexcept;
  void link_lanes(const Parameters& parameters) noexcept;
  Status detect(std::span<const Channel> channels, const Parameters& parameters,
                const Arrays& arrays, const Operators& operators) noexcept;

  Geometry geometry_{};
  std::uint64_t bins_ = 0;
  bool prepared_ = false;
  float averaging_ = 0.0f;
  float averaging_complement_ = 0.0f;
  std::array<Lane, 2> lanes_{};
  Scratch scratch_{};
};

}  // namespace orq::qelm::frame
