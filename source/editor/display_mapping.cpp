/*
 * Converts frequencies and levels to plot coordinates and back. buildPresentation turns the anchor
 * table into log frequencies, positions and slopes once; presentationPosition evaluates the
 * resulting cubic, and presentationFrequency solves the same cubic numerically. Levels go through
 * levelCurve, which levelY and reductionY scale to the screen and eqAtY inverts by bisection. A
 * forward formula and its inverse must change together, or handles drift away from the pointer.
 */
#include "editor/display_mapping.h"

#include <algorithm>
#include <cmath>

namespace orq::qelm::visual {
namespace {

// Anchor frequencies and their pixels on a 706-pixel reference axis.
constexpr std::array<double, kFrequencyAnchors> kAnchorHz{20.0,   63.0,   125.0,  250.0,
                                                          500.0,  1000.0, 2000.0, 4000.0,
                                                          8000.0, 16000.0, 20000.0};
// Both anchor rows must rise strictly: segmentOf counts the anchors passed, and the slopes divide
// by the steps between them.
constexpr std::array<double, kFrequencyAnchors> kAnchorPixel{0.0,   34.5,  73.0,  124.5,
                                                             187.5, 262.0, 347.5, 443.5,
                                                             550.0, 667.0, 706.0};

// Level anchors every 6 dB from -18 dB, their offsets and the monotone cubic slopes there.
constexpr std::array<double, 7> kLevelOffset{241.5, 180.5, 96.5, 0.0, -91.0, -161.5, -207.5};
// Slopes are per dB, so levelCurve multiplies them by the 6 dB segment width.
constexpr std::array<double, 7> kLevelSlope{-8.25,
                                            -11.779310344827586,
                                            -14.969529085872576,
                                            -15.611555555555553,
                                            -13.241486068111454,
                                            -9.278969957081545,
                                            -5.625};

FrequencyPresentation buildPresentation() {
  FrequencyPresentation p{};
  for (std::size_t k = 0; k < kFrequencyAnchors; ++k) {
    p.logFrequency[k] = std::log(kAnchorHz[k]);
    p.position[k] = kAnchorPixel[k] / 706.0;
  }
  // Monotone piecewise cubic slopes (Fritsch and Butland); the ends take their secants.
  std::array<double, kFrequencyAnchors - 1> h{};
  std::array<double, kFrequencyAnchors - 1> e{};
  for (std::size_t k = 0; k + 1 < kFrequencyAnchors; ++k) {
    h[k] = p.logFrequency[k + 1] - p.logFrequency[k];
    e[k] = (p.position[k + 1] - p.position[k]) / h[k];
  }
  p.slope[0] = e[0];
  p.slope[kFrequencyAnchors - 1] = e[kFrequencyAnchors - 2];
  for (std::size_t k = 1; k + 1 < kFrequencyAnchors; ++k) {
    const double w1 = 2.0 * h[k] + h[k - 1];
    const double w2 = h[k] + 2.0 * h[k - 1];
    // A weighted harmonic mean of the neighbouring secants leans towards the flatter one, which
    // keeps the curve from overshooting its anchors. It needs both secants above zero.
    p.slope[k] = (w1 + w2) / (w1 / e[k - 1] + w2 / e[k]);
  }
  return p;
}

// The segment a value lies in: how many of the inner anchors 1...9 it exceeds.
std::size_t segmentOf(const std::array<double, kFrequencyAnchors>& anchors, double value) {
  // A value equal to an anchor stays in the segment below: 1000 Hz exceeds 63, 125, 250 and 500,
  // so it gets segment 4 and t = 1. The result never passes 9, so segment + 1 is a valid index.
  std::size_t segment = 0;
  for (std::size_t k = 1; k + 1 < kFrequencyAnchors; ++k) {
    if (value > anchors[k]) ++segment;
  }
  return segment;
}

}  // namespace

const FrequencyPresentation& frequencyPresentation() {
  static const FrequencyPresentation value = buildPresentation();
  return value;
}

double presentationPosition(double hz) {
  const FrequencyPresentation& p = frequencyPresentation();
  const double a = std::log(std::clamp(hz, 20.0, 20000.0));
  const std::size_t c = segmentOf(p.logFrequency, a);
  const double w = p.logFrequency[c + 1] - p.logFrequency[c];
  const double t = (a - p.logFrequency[c]) / w;
  const double p0 = p.position[c];
  const double p1 = p.position[c + 1];
  const double s0 = p.slope[c];
  const double s1 = p.slope[c + 1];
  // Cubic Hermite form: t = 0 gives p0 and t = 1 gives p1. The slopes are per ln(Hz), hence the
  // factor w.
  return p0 + w * s0 * t + (3.0 * (p1 - p0) - w * (2.0 * s0 + s1)) * t * t +
         (2.0 * (p0 - p1) + w * (s0 + s1)) * t * t * t;
}

double presentationFrequency(double position) {
  const FrequencyPresentation& p = frequencyPresentation();
  // A NaN position counts as the left end.
  const double x = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
  const std::size_t b = segmentOf(p.position, x);
  const double w = p.logFrequency[b + 1] - p.logFrequency[b];
  const double p0 = p.position[b];
  const double p1 = p.position[b + 1];
  const double s0 = p.slope[b];
  const double s1 = p.slope[b + 1];
  // The same cubic and quadratic coefficients as in presentationPosition, arranged for Horner
  // evaluation.
  const double h = 3.0 * p1 - 3.0 * p0 - (2.0 * s0 + s1) * w;
  const double g = (s0 + s1) * w + 2.0 * p0 - 2.0 * p1;
  const auto cubic = [&](double t) { return ((g * t + h) * t + w * s0) * t + p0; };
  const auto derivative = [&](double t) { return (3.0 * g * t + 2.0 * h) * t + w * s0; };

  // Safeguarded Newton iteration inside the bracket [0, 1].
  double t = (x - p0) / (p1 - p0);
  double lo = 0.0;
  double hi = 1.0;
  for (int update = 0; update < 12; ++update) {
    const double value = cubic(t);
    if (std::fabs(value - x) < 1e-13) break;
    if (value < x) {
      lo = t;
    } else {
      hi = t;
    }
    // The curve rises, so the bracket always holds the root. A Newton step that leaves it, or is
    // NaN, is replaced by the midpoint.
    double next = t - (value - x) / derivative(t);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    t = next;
  }
  return std::exp(p.logFrequency[b] + w * std::clamp(t, 0.0, 1.0));
}

double levelCurve(double u) {
  // Returned early because converting NaN to an index below would be undefined.
  if (std::isnan(u)) return u;
  // Beyond either end the curve runs on as a straight line with the secant slope of its outermost
  // segment, here (180.5 - 241.5) / 6.
  if (u < -18.0) return (u + 18.0) * -10.166666666666666 + 241.5;
  if (u >= 18.0) return (u - 18.0) * -7.666666666666667 - 207.5;
  // For u = 7 this gives k = 4 and t = 1/6. The limit of 5 keeps k + 1 inside the table should the
  // division round up to 6 just below 18.
  const auto k = std::min<std::size_t>(5, static_cast<std::size_t>((u + 18.0) / 6.0));
  const double t = (u - (-18.0 + 6.0 * static_cast<double>(k))) / 6.0;
  const double t2 = t * t;
  const double t3 = t2 * t;
  return kLevelOffset[k] * (2.0 * t3 - 3.0 * t2 + 1.0) + 6.0 * kLevelSlope[k] * (t3 - 2.0 * t2 + t) +
         kLevelOffset[k + 1] * (3.0 * t2 - 2.0 * t3) + 6.0 * kLevelSlope[k + 1] * (t3 - t2);
}

float reductionY(double reduction, double range, double top, double height) {
  // With range 18, a reduction of 2 dB becomes u = -12, whose offset is 180.5.
  const double u = std::max(reduction, 0.0) * -6.0 * 18.0 / range;
  return static_cast<float>(top + height * (levelCurve(u) + 246.0) / 526.0);
}

float eqAtY(double y, double range, double top, double height) {
  double lo = -96.0;
  double hi = 96.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2.0;
    const double u = mid * 18.0 / range;
    const auto ym = static_cast<float>((levelCurve(u) + 246.0) * height / 526.0 + top);
    // Screen y grows downwards, so a y above the midpoint's means a higher level. Forty halvings
    // shrink the 192 dB span far below float precision.
    if (y < static_cast<double>(ym)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return static_cast<float>((lo + hi) / 2.0);
}

// Frequencies outside 20...20000 Hz land on the plot's left or right edge; 1000 Hz lands near x =
// 513.2.
float frequencyX(double hz) {
  return static_cast<float>(presentationPosition(hz) * static_cast<double>(plotWidth)) + plotLeft;
}

// 0 dB has offset 0 and lands near y = 277.5.
float levelY(double u) {
  return static_cast<float>((levelCurve(u) + 246.0) * static_cast<double>(plotHeight) / 526.0 +
                            static_cast<double>(plotTop));
}

std::wstring frequencyLabel(double hz) {
  // Fractions are cut off, not rounded: 1500 Hz would read "1k".
  if (hz < 1000.0) return std::to_wstring(static_cast<long>(hz));
  return std::to_wstring(static_cast<long>(hz / 1000.0)) + L"k";
}

std::wstring levelLabel(double u) { return std::to_wstring(static_cast<long>(u)); }

}  // namespace orq::qelm::visual
