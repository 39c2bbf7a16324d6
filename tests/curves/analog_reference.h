#pragma once
// An independent double-precision model of the node curves, written from their documented section
// lists: each bilinear section is evaluated as its analog prototype at the prewarped frequency, the
// two first-order cuts as their digital transfer functions.
#include <cmath>
#include <complex>
#include <numbers>

#include "curves/curve_types.h"

namespace orq::qelm::curves::reference {

using Complex = std::complex<double>;

// Point on the analog axis that the bilinear transform with prewarping at corner maps f to.
inline Complex analogPoint(double f, double corner, double fs) {
  return {0.0, std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * corner / fs)};
}

inline double lowPass(Complex s, double q) { return std::abs(1.0 / (s * s + s / q + 1.0)); }
inline double highPass(Complex s, double q) { return std::abs(s * s / (s * s + s / q + 1.0)); }
inline double bandPass(Complex s, double q) { return std::abs((s / q) / (s * s + s / q + 1.0)); }
inline double notch(Complex s, double q) { return std::abs((s * s + 1.0) / (s * s + s / q + 1.0)); }

// a is the square root of the linear centre gain.
inline double bell(Complex s, double q, double a) {
  return std::abs((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0));
}
inline double lowShelf(Complex s, double q, double a) {
  const double k = std::sqrt(a) / q;
  return std::abs(a * (s * s + k * s + a) / (a * s * s + k * s + 1.0));
}
inline double highShelf(Complex s, double q, double a) {
  const double k = std::sqrt(a) / q;
  return std::abs(a * (a * s * s + k * s + 1.0) / (s * s + k * s + a));
}

// First-order cuts with the pole exp(-2 pi f / fs).
inline double firstOrder(bool highPassForm, double f, double corner, double fs) {
  const double pole = std::exp(-2.0 * std::numbers::pi * corner / fs);
  const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
  const Complex num = highPassForm ? (1.0 + pole) / 2.0 * (1.0 - z1) : Complex{1.0 - pole};
  return std::abs(num / (1.0 - pole * z1));
}

inline double amplitudeOfDb(double db) { return std::sqrt(std::pow(10.0, db / 20.0)); }

// Expected magnitude at f of the curve generate(type, {corner, gainDb, q, fs}) produces.
inline double expectedMagnitude(InternalType type, double f, double corner, double gainDb, double q,
                                double fs) {
  const auto at = [&](double frequency) { return analogPoint(f, frequency, fs); };
  const auto value = static_cast<int>(type);
  if (value <= 7) {
    const bool high = value >= 4;
    const auto cut = [&](double sectionQ) {
      return high ? highPass(at(corner), sectionQ) : lowPass(at(corner), sectionQ);
    };
    double m = 1.0;
    double resonanceQ = 0.5;
    switch (value % 4) {
      case 0:
        m = firstOrder(high, f, corner, fs);
        break;
      case 1:
        m = cut(0.707);
        resonanceQ = 1.0;
        break;
      case 2:
        m = cut(0.54) * cut(1.31);
        resonanceQ = 2.0;
        break;
      default:
        m = cut(0.51) * cut(0.6) * cut(0.9) * cut(2.56);
        resonanceQ = 4.0;
        break;
    }
    const double resonanceGain = (q - 0.707) * 0.5 + 1.0;
    return m * bell(at(std::max(corner, 2.0)), resonanceQ, std::sqrt(resonanceGain));
  }
  const double a = amplitudeOfDb(gainDb);
  const double octaves = 2.0 * std::asinh(1.0 / (2.0 * q)) / std::numbers::ln2;
  const double ratio = std::pow(2.0, octaves / 2.0);
  const double lowEdge = corner / ratio;
  const double highEdge = std::min(corner * ratio, fs / 2.0);
  switch (type) {
    case InternalType::Bell:
      return bell(at(corner), q, a);
    case InternalType::HighShelf:
      return highShelf(at(corner), q, a);
    case InternalType::LowShelf:
      return lowShelf(at(corner), q, a);
    case InternalType::Tilt:
      return lowShelf(at(corner), q, 1.0 / a) * highShelf(at(corner), q, a);
    case InternalType::BandPass:
      return bandPass(at(corner), q);
    case InternalType::BandShelf: {
      const double half = amplitudeOfDb(gainDb / 2.0);
      const double rise = highShelf(at(std::max(lowEdge, 2.0)), 0.841, half);
      const double fall = highShelf(at(std::max(highEdge, 2.0)), 0.841, 1.0 / half);
      return rise * rise * fall * fall;
    }
    case InternalType::BandReject: {
      const double upper = std::pow(highPass(at(highEdge), 0.54) * highPass(at(highEdge), 1.31), 2);
      const double lower = std::pow(lowPass(at(lowEdge), 0.54) * lowPass(at(lowEdge), 1.31), 2);
      return (upper + lower) * notch(at(corner), 6.0);
    }
    case InternalType::HighPass:
      return highPass(at(corner), std::sqrt(q));
    default:
      return lowPass(at(corner), std::sqrt(q));
  }
}

}  // namespace orq::qelm::curves::reference
