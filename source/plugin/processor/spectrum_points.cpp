/*
 * Places the display's points on a logarithmic frequency axis, finds the FFT bins each point
 * reads, and turns their gains into one gain and a reduction in dB. The sender fills the axis
 * first, then passes each point through point_bins, point_gain and reduction_db. No state is kept
 * between calls, so the row given to point_gain must have the length that point_bins was told.
 */
#include "plugin/processor/spectrum_points.h"

#include <algorithm>
#include <cmath>

namespace orq::qelm::spectrum_points {

void axis_frequencies(double sampleRate, Axis& out) noexcept {
  const double top = std::min(sampleRate / 2.0, kHighestFrequency);
  const double last = static_cast<double>(kSpectrumPointCount - 1);
  out.front() = static_cast<float>(kLowestFrequency);
  for (std::size_t i = 1; i + 1 < kSpectrumPointCount; ++i) {
    out[i] = static_cast<float>(kLowestFrequency *
                                std::pow(top / kLowestFrequency, static_cast<double>(i) / last));
  }
  // Set directly because pow may round past the limit, and the receiver rejects frequencies above
  // half the sample rate.
  out.back() = static_cast<float>(top);
}

PointBins point_bins(const Axis& axis, std::size_t i, double sampleRate, std::uint64_t fftSize,
                     std::size_t rowLength) noexcept {
  const auto n = static_cast<double>(fftSize);
  const std::size_t nyquistBin = static_cast<std::size_t>(fftSize / 2);
  const std::size_t lastBin = rowLength > 0 ? std::min(nyquistBin, rowLength - 1) : 0;
  const double f = static_cast<double>(axis[i]);

  PointBins bins;
  // At 48000 Hz with an FFT of 2048, 1000 Hz gives x = 42.67: lo 42, hi 43, frac 0.67.
  const double x = std::clamp(f * n / sampleRate, 0.0, static_cast<double>(nyquistBin));
  const auto lo = static_cast<std::size_t>(x);
  bins.frac = static_cast<float>(x - static_cast<double>(lo));
  bins.lo = std::min(lo, lastBin);
  bins.hi = std::min(lo + 1, lastBin);

  const double left =
      i == 0 ? kLowestFrequency : std::sqrt(static_cast<double>(axis[i - 1]) * f);
  const double right = i + 1 < axis.size() ? std::sqrt(f * static_cast<double>(axis[i + 1]))
                                           : static_cast<double>(axis.back());
  const double first = std::ceil(left * n / sampleRate);
  const double last = std::floor(right * n / sampleRate);
  // Low points lie closer together than the bins, so many take this exit and rely on interpolation
  // alone.
  if (rowLength == 0 || last < 0.0 || first > static_cast<double>(lastBin) || first > last) {
    return bins;  // the share holds no bin of the row
  }
  bins.first = static_cast<std::size_t>(std::max(first, 0.0));
  bins.last = std::min(static_cast<std::size_t>(last), rowLength - 1);
  return bins;
}

float point_gain(std::span<const float> row, const PointBins& bins) noexcept {
  if (row.empty()) return 1.0f;
  float v = row[bins.lo] + (row[bins.hi] - row[bins.lo]) * bins.frac;
  // Interpolation alone would miss a narrow dip between points whose shares span several bins.
  for (std::size_t b = bins.first; b <= bins.last && b < row.size(); ++b) v = std::min(v, row[b]);
  return v;
}

float reduction_db(float gain) noexcept {
  // Gain 0.5 gives about 6.02 dB; gain 0 gives a finite 240 dB.
  return std::max(0.0f, -20.0f * std::log10(std::max(gain, 1e-12f)));
}

}  // namespace orq::qelm::spectrum_points
