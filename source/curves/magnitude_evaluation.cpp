/*
 * Evaluates biquad sections on the unit circle and combines their magnitudes into one value per
 * point. Both public overloads feed the same template and differ only in how a section's response
 * is obtained: from a frequency, or from cosines and sines stored beforehand by
 * buildUnitCircleGrid. Magnitudes multiply within a group and groups add, so phase between groups
 * plays no part in the result. Sections are computed in double and narrowed to float before they
 * are combined.
 */
#include "curves/magnitude_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "curves/decibels.h"

namespace orq::qelm::curves {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Kept in double because at low omega the three terms of a polynomial can nearly cancel, leaving a
// small remainder that single precision would lose.
struct ComplexDouble {
  double re;
  double im;
};

// a0 + a1 z^-1 + a2 z^-2 at z = e^(i omega), given cos and sin of omega and 2 omega.
ComplexDouble polynomialAt(double c0, double c1, double c2, double cos1, double sin1, double cos2,
                           double sin2) {
  // The imaginary part is negative because z^-1 is cos(omega) - i sin(omega).
  return {(c0 + c1 * cos1 + c2 * cos2), (-c1 * sin1 - c2 * sin2)};
}

// Magnitude that stands in for a non-finite response at the first point: the low shelf's (and the
// tilt's low shelf's) gain at 0 Hz, 1 for everything else.
float firstPointReplacement(InternalType type, float gainDb) {
  if (type == InternalType::LowShelf) {
    // For +6 dB this is exp(6 * 0.1151) = exp(0.691), about 2.0.
    return std::exp(gainDb * kDbToNeper);
  }
  if (type == InternalType::Tilt) {
    // The tilt builds its low shelf with the gain negated, so +6 dB of tilt leaves about 0.5 at
    // the bottom.
    return std::exp(-gainDb * kDbToNeper);
  }
  return 1.0f;
}

}  // namespace

Complex32 stageResponse(const RawStage& stage, float omega) noexcept {
  const double w = omega;
  const double cos1 = std::cos(w);
  const double sin1 = std::sin(w);
  const double cos2 = std::cos(2.0 * w);
  const double sin2 = std::sin(2.0 * w);
  const ComplexDouble n = polynomialAt(stage.b0, stage.b1, stage.b2, cos1, sin1, cos2, sin2);
  const ComplexDouble d = polynomialAt(stage.a0, stage.a1, stage.a2, cos1, sin1, cos2, sin2);
  // The division multiplies by the conjugate of d and divides by |d|^2, so a0 need not be 1. If d
  // is exactly zero, both quotients become 0 / 0 and the result is NaN, which evaluateGrouped
  // looks for at its first point.
  const double norm = d.re * d.re + d.im * d.im;
  return Complex32{static_cast<float>((n.re * d.re + n.im * d.im) / norm),
                   static_cast<float>((n.im * d.re - n.re * d.im) / norm)};
}

float magnitude(Complex32 value) noexcept {
  return std::sqrt(value.re * value.re + value.im * value.im);
}

namespace {

// The response of one section from cos and sin of omega and 2 omega.
Complex32 stageResponseAt(const RawStage& stage, double cos1, double sin1, double cos2,
                          double sin2) noexcept {
  const ComplexDouble n = polynomialAt(stage.b0, stage.b1, stage.b2, cos1, sin1, cos2, sin2);
  const ComplexDouble d = polynomialAt(stage.a0, stage.a1, stage.a2, cos1, sin1, cos2, sin2);
  const double norm = d.re * d.re + d.im * d.im;
  return Complex32{static_cast<float>((n.re * d.re + n.im * d.im) / norm),
                   static_cast<float>((n.im * d.re - n.re * d.im) / norm)};
}

// The grouped magnitude at every point; response(stage, i) gives a section's response at point i.
template <typename Response>
MagnitudeResult evaluateGrouped(const Curve& curve, InternalType type, std::size_t points,
                                std::span<float> out, ResponseOptions options,
                                Response response) noexcept {
  MagnitudeResult result{.status = 0, .count = 0, .replaced = 0};
  // The error returns leave out untouched and count at 0; the later returns fill the whole span.
  if (points != out.size()) {
    result.status = 1;
    return result;
  }
  // The stage and group arrays hold nine entries, so this must come before any indexing by
  // stageCount.
  if (curve.stageCount >= 10) {
    result.status = 2;
    return result;
  }
  // Tested before the empty curve, so a switched-off node with no sections gives 1 everywhere,
  // while a switched-on one gives 0.
  if ((options.flat & 1u) != 0) {
    std::fill(out.begin(), out.end(), 1.0f);
    result.count = out.size();
    return result;
  }
  const auto stageCount = static_cast<std::size_t>(curve.stageCount);
  if (stageCount == 0) {
    std::fill(out.begin(), out.end(), 0.0f);
    result.count = out.size();
    return result;
  }

  for (std::size_t i = 0; i < out.size(); ++i) {
    float sum = 0.0f;
    float product = 1.0f;
    for (std::size_t j = 0; j < stageCount; ++j) {
      const Complex32 value = response(curve.stages[j], i);
      float stageMagnitude = magnitude(value);
      // The test runs per section, so one point can add several to replaced. A NaN at a later
      // point is passed on to out.
      if (i == 0 && (std::isnan(value.re) || std::isnan(value.im))) {
        stageMagnitude = firstPointReplacement(type, options.gainDb);
        ++result.replaced;
      }
      product *= stageMagnitude;
      // Closing a group banks its product and restarts at 1 for the next one.
      if (curve.groupEnd[j]) {
        sum += product;
        product = 1.0f;
      }
    }
    // Stages after the last closed group scale the sum of the groups.
    if (!curve.groupEnd[stageCount - 1]) {
      // With group products 0.2 and 0.7 and a trailing section of 0.5, the point is (0.2 + 0.7) *
      // 0.5 = 0.45. A curve with no closed group has a sum of 0 here, so finite sections still
      // give 0.
      sum *= product;
    }
    out[i] = sum;
  }
  result.count = out.size();
  return result;
}

}  // namespace

MagnitudeResult evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         std::span<const float> frequencies, float sampleRate,
                                         std::span<float> out, ResponseOptions options) noexcept {
  const float radiansPerHz = kTwoPi / sampleRate;
  return evaluateGrouped(curve, type, frequencies.size(), out, options,
                         [&](const RawStage& stage, std::size_t i) {
                           return stageResponse(stage, frequencies[i] * radiansPerHz);
                         });
}

bool buildUnitCircleGrid(std::span<const float> frequencies, float sampleRate,
                         std::span<double> cos, std::span<double> sin) noexcept {
  if (cos.size() != frequencies.size() || sin.size() != frequencies.size()) return false;
  const float radiansPerHz = kTwoPi / sampleRate;
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    // The product is taken in float and only then widened, matching the omega of the frequency
    // overload; a double product would shift the angles slightly.
    const double w = frequencies[i] * radiansPerHz;
    cos[i] = std::cos(w);
    sin[i] = std::sin(w);
  }
  return true;
}

MagnitudeResult evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         const UnitCircleGrid& grid, std::span<float> out,
                                         ResponseOptions options) noexcept {
  // evaluateGrouped compares only the cosine count with out, so a shorter sine span has to be
  // caught here.
  if (grid.cos.size() != grid.sin.size()) {
    return MagnitudeResult{.status = 1, .count = 0, .replaced = 0};
  }
  return evaluateGrouped(curve, type, grid.cos.size(), out, options,
                         [&](const RawStage& stage, std::size_t i) {
                           const double c = grid.cos[i];
                           const double s = grid.sin[i];
                           // At omega 0 the cosine is 1 and the sine 0, which gives exactly 1 and
                           // 0 for the doubled angle, the same values the direct calls give.
                           return stageResponseAt(stage, c, s, c * c - s * s, 2.0 * s * c);
                         });
}

}  // namespace orq::qelm::curves
