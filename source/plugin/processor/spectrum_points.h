#pragma once
// The display's logarithmic frequency axis and the reading of per-bin gains at its points: pure
// functions for the spectrum sender. No allocation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin/spectrum_packet.h"

namespace orq::qelm::spectrum_points {

inline constexpr double kLowestFrequency = 50.0;
inline constexpr double kHighestFrequency = 20000.0;

using Axis = std::array<float, kSpectrumPointCount>;

// 50 Hz to min(sampleRate / 2, 20000 Hz), evenly spaced in log frequency; the last point is that
// upper limit exactly. sampleRate / 2 must be at least 50 Hz.
void axis_frequencies(double sampleRate, Axis& out) noexcept;

// Where point i of an axis reads a gain row of rowLength bins (FFT size fftSize): the bins lo and
// hi = lo + 1 with the fraction between them, and the bins [first, last] that lie within the
// point's share of the axis (between the geometric means with its neighbours). first > last when
// that share holds no bin.
struct PointBins {
  std::size_t lo = 0;
  std::size_t hi = 0;
  float frac = 0.0f;
  std::size_t first = 1;
  std::size_t last = 0;
};
[[nodiscard]] PointBins point_bins(const Axis& axis, std::size_t i, double sampleRate,
                                   std::uint64_t fftSize, std::size_t rowLength) noexcept;

// The gain interpolated at the point, lowered to the deepest gain within its share.
[[nodiscard]] float point_gain(std::span<const float> row, const PointBins& bins) noexcept;

// Gain reduction in dB, never negative; gains below 1e-12 count as 1e-12.
[[nodiscard]] float reduction_db(float gain) noexcept;

}  // namespace orq::qelm::spectrum_points
