/*
 * Computes biquad coefficients for bells, shelves and second-order passes, and the band edges that
 * a quality implies. Bells and shelves work from the sine and cosine of the design frequency and
 * the square root of the gain, and leave a0 unnormalised. The passes work from a tangent or its
 * inverse and are scaled so that a0 is 1. Each function is stateless and depends only on its
 * arguments.
 */
#include "curves/section_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orq::qelm::curves {
namespace {

constexpr double kMinimumDesignFrequency = 2.0;

// Normalised angular frequency of the bell and shelf designs; very low frequencies are designed
// at 2 Hz so the sections stay well conditioned.
double clampedOmega(double sampleRate, double frequency) {
  // Only the low end is limited. Callers keep the frequency below half the rate, since past it w
  // exceeds pi, the sine turns negative and the damping terms change sign.
  return 2.0 * std::numbers::pi * std::max(frequency, kMinimumDesignFrequency) / sampleRate;
}

// Square root of the linear gain, in single precision; a zero or negative root becomes 0.
double shelfAmplitude(float gain) {
  float amplitude = std::sqrt(gain);
  // A negative gain has a NaN root, which fails this comparison and is passed on unchanged.
  if (amplitude <= 0.0f) {
    amplitude = 0.0f;
  }
  return static_cast<double>(amplitude);
}

// Bilinear high-pass from K = tan(pi f / fs) and K / Q.
RawStage highPassFromTangent(double k, double kOverQ) {
  // n is the reciprocal of the unscaled a0. The numerator n * (1 - 2 + 1) is zero at 0 Hz, and the
  // gain at Nyquist is 1. At a quarter of the rate k is 1 and a1 vanishes.
  const double n = 1.0 / (1.0 + kOverQ + k * k);
  return RawStage{.b0 = n,
                  .b1 = -2.0 * n,
                  .b2 = n,
                  .a0 = 1.0,
                  .a1 = 2.0 * n * (k * k - 1.0),
                  .a2 = n * (1.0 - kOverQ + k * k)};
}

// Bilinear low-pass from C = 1 / tan(pi f / fs) and C / Q.
RawStage lowPassFromCotangent(double c, double cOverQ) {
  // Mirror of the high-pass: the gain is 1 at 0 Hz and zero at Nyquist. The frequency must be
  // above 0, or the cotangent is infinite and coefficients become NaN.
  const double n = 1.0 / (1.0 + cOverQ + c * c);
  return RawStage{.b0 = n,
                  .b1 = 2.0 * n,
                  .b2 = n,
                  .a0 = 1.0,
                  .a1 = 2.0 * n * (1.0 - c * c),
                  .a2 = n * (1.0 - cOverQ + c * c)};
}

}  // namespace

float qBandwidth(float q) noexcept {
  const float x = 2.0f * q * q;
  // y is 1 + 1 / (2 q^2), and the logarithm below is its inverse hyperbolic cosine. For q = 1, y
  // is 1.5 and the result is 0.962 / 0.693, about 1.39 octaves.
  const double y = static_cast<double>((1.0f + x) / x);
  return static_cast<float>(std::log(y + std::sqrt(y * y - 1.0)) / std::numbers::ln2);
}

BandEdges bandEdges(float frequency, float q, float sampleRate) noexcept {
  BandEdges edges{};
  edges.octaves = qBandwidth(q);
  // Half the bandwidth lies on each side, so the unclamped edges are geometrically centred: q = 1
  // at 1000 Hz gives a ratio of 1.618 and edges near 618 and 1618 Hz.
  edges.ratio = std::pow(2.0f, edges.octaves * 0.5f);
  const float upper = frequency * edges.ratio;
  const double nyquist = static_cast<double>(sampleRate) * 0.5;
  // Only high is limited; ratio and low keep their values.
  edges.high = static_cast<double>(upper) > nyquist ? static_cast<float>(nyquist) : upper;
  edges.low = std::max(0.0f, frequency / edges.ratio);
  return edges;
}

RawStage peak(double sampleRate, double frequency, double q, float gain) noexcept {
  const double amplitude = shelfAmplitude(gain);
  const double w = clampedOmega(sampleRate, frequency);
  const double alpha = std::sin(w) * 0.5 / q;
  const double cosine = std::cos(w);
  // At the design frequency the gain is amplitude / (1 / amplitude), which restores the full gain:
  // 4 gives a root of 2 and 2 / 0.5 = 4. A gain of 1 makes both polynomials equal. The gain must
  // be positive because the root is a divisor.
  return RawStage{.b0 = 1.0 + alpha * amplitude,
                  .b1 = -2.0 * cosine,
                  .b2 = 1.0 - alpha * amplitude,
                  .a0 = 1.0 + alpha / amplitude,
                  .a1 = -2.0 * cosine,
                  .a2 = 1.0 - alpha / amplitude};
}

RawStage highShelf(double sampleRate, double frequency, double q, float gain) noexcept {
  const double a = shelfAmplitude(gain);
  const double w = clampedOmega(sampleRate, frequency);
  const double beta = std::sin(w) * std::sqrt(a) / q;
  const double c = std::cos(w);
  // The gain is 1 at 0 Hz, a at the design frequency and a * a, the full gain, at Nyquist, so the
  // corner sits at half the gain in dB.
  return RawStage{.b0 = a * ((a + 1.0) + (a - 1.0) * c + beta),
                  .b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                  .b2 = a * ((a + 1.0) + (a - 1.0) * c - beta),
                  .a0 = (a + 1.0) - (a - 1.0) * c + beta,
                  .a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c),
                  .a2 = (a + 1.0) - (a - 1.0) * c - beta};
}

RawStage lowShelf(double sampleRate, double frequency, double q, float gain) noexcept {
  const double a = shelfAmplitude(gain);
  const double w = clampedOmega(sampleRate, frequency);
  const double beta = std::sin(w) * std::sqrt(a) / q;
  const double c = std::cos(w);
  // The high shelf with the signs of the cosine terms exchanged: full gain at 0 Hz and 1 at
  // Nyquist. At 0 Hz both coefficient sums shrink with 1 - c, so a low design frequency leaves a
  // ratio of two tiny numbers there.
  return RawStage{.b0 = a * ((a + 1.0) - (a - 1.0) * c + beta),
                  .b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                  .b2 = a * ((a + 1.0) - (a - 1.0) * c - beta),
                  .a0 = (a + 1.0) + (a - 1.0) * c + beta,
                  .a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c),
                  .a2 = (a + 1.0) + (a - 1.0) * c - beta};
}

RawStage highPass2(double sampleRate, double frequency, double q) noexcept {
  const double k = std::tan(std::numbers::pi * frequency / sampleRate);
  return highPassFromTangent(k, k / q);
}

RawStage lowPass2(double sampleRate, double frequency, double q) noexcept {
  const double c = 1.0 / std::tan(std::numbers::pi * frequency / sampleRate);
  return lowPassFromCotangent(c, c / q);
}

RawStage highPass2Damped(double sampleRate, double frequency, double inverseQ) noexcept {
  const double k = std::tan(std::numbers::pi * frequency / sampleRate);
  // Multiplying by the stored inverse avoids a division; an inverseQ of 2 designs the same section
  // as q = 0.5 in highPass2.
  return highPassFromTangent(k, k * inverseQ);
}

RawStage lowPass2Damped(double sampleRate, double frequency, double inverseQ) noexcept {
  const double c = 1.0 / std::tan(std::numbers::pi * frequency / sampleRate);
  return lowPassFromCotangent(c, c * inverseQ);
}

}  // namespace orq::qelm::curves
