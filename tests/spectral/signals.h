#pragma once
// Test signals and reference computations for the spectral tests.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace orq::spectral::testing {

// Uniform noise in [-amplitude, amplitude], reproducible from the seed.
inline std::vector<float> noise(std::size_t length, std::uint32_t seed, float amplitude = 1.0f) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> values(length);
  for (float& v : values) v = dist(engine);
  return values;
}

// Periodic Hann window of the given length: 0.5 - 0.5 cos(2 pi j / length).
inline std::vector<float> periodic_hann(std::size_t length) {
  std::vector<float> window(length);
  for (std::size_t j = 0; j < length; ++j) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(length);
    window[j] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
  }
  return window;
}

// The falling half of a periodic Hann window of length size: size / 2 values from 1 toward 0.
inline std::vector<float> falling_half_hann(std::size_t size) {
  const std::vector<float> full = periodic_hann(size);
  return {full.begin() + static_cast<std::ptrdiff_t>(size / 2), full.end()};
}

// Direct DFT in double: bins 0 ... N/2 of sum x[n] e^(-2 pi i k n / N).
inline std::vector<std::complex<double>> direct_dft(const std::vector<float>& x) {
  const std::size_t size = x.size();
  std::vector<std::complex<double>> bins(size / 2 + 1);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < size; ++n) {
      // k * n mod N keeps the angle small and exact.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((k * n) % size) /
                           static_cast<double>(size);
      sum += static_cast<double>(x[n]) * std::polar(1.0, angle);
    }
    bins[k] = sum;
  }
  return bins;
}

inline double energy(const std::vector<float>& x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * static_cast<double>(v);
  return sum;
}

}  // namespace orq::spectral::testing
