#include "curves/magnitude_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "curves/decibels.h"

namespace orq::qelm::curves {
namespace {

constexpr float kTwoPi = 6.2831855f;

struct ComplexDouble {
  double re;
  double im;
};

// a0 + a1 z^-1 + a2 z^-2 at z = e^(i omega), given cos and sin of omega and 2 omega.
ComplexDouble polynomialAt(double c0, double c1, double c2, double cos1, double sin1, double cos2,
                           double sin2) {
  return {(c0 + c1 * cos1 + c2 * cos2), (-c1 * sin1 - c2 * sin2)};
}

// Magnitude that stands in for a non-finite response at the first point: the low shelf's (and the
// tilt's low shelf's) gain at 0 Hz, 1 for everything else.
float firstPointReplacement(InternalType type, float gainDb) {
  if (type == InternalType::LowShelf) {
    return std::exp(gainDb * kDbToNeper);
  }
  if (type == InternalType::Tilt) {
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
  const double norm = d.re * d.re + d.im * d.im;
  return Complex32{static_cast<float>((n.re * d.re + n.im * d.im) / norm),
                   static_cast<float>((n.im * d.re - n.re * d.im) / norm)};
}

float magnitude(Complex32 value) noexcept {
  return std::sqrt(value.re * value.re + value.im * value.im);
}

MagnitudeResult evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         std::span<const float> frequencies, float sampleRate,
                                         std::span<float> out, ResponseOptions options) noexcept {
  MagnitudeResult result{.status = 0, .count = 0, .replaced = 0};
  if (frequencies.size() != out.size()) {
    result.status = 1;
    return result;
  }
  if (curve.stageCount >= 10) {
    result.status = 2;
    return result;
  }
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

  const float radiansPerHz = kTwoPi / sampleRate;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float omega = frequencies[i] * radiansPerHz;
    float sum = 0.0f;
    float product = 1.0f;
    for (std::size_t j = 0; j < stageCount; ++j) {
      const Complex32 response = stageResponse(curve.stages[j], omega);
      float stageMagnitude = magnitude(response);
      if (i == 0 && (std::isnan(response.re) || std::isnan(response.im))) {
        stageMagnitude = firstPointReplacement(type, options.gainDb);
        ++result.replaced;
      }
      product *= stageMagnitude;
      if (curve.groupEnd[j]) {
        sum += product;
        product = 1.0f;
      }
    }
    // Stages after the last closed group scale the sum of the groups.
    if (!curve.groupEnd[stageCount - 1]) {
      sum *= product;
    }
    out[i] = sum;
  }
  result.count = out.size();
  return result;
}

}  // namespace orq::qelm::curves
