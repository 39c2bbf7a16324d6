#include "curves/curve_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>

#include "curves/section_design.h"

namespace orq::qelm::curves {
namespace {

// Inverse qualities (1/Q) of the cut sections per slope: 12 dB/oct Q 0.707; 24 dB/oct Q 0.54 and
// 1.31; 48 dB/oct Q 0.51, 0.6, 0.9 and 2.56.
constexpr double kCut12Damping[] = {1.4144271570014144};
constexpr double kCut24Damping[] = {1.8518518518518516, 0.7633587786259541};
constexpr double kCut48Damping[] = {1.9607843137254901, 1.6666666666666667, 1.1111111111111112,
                                    0.390625};
constexpr std::span<const double> kCutDamping[] = {{}, kCut12Damping, kCut24Damping, kCut48Damping};

// Quality of the resonance stage each cut slope ends with.
constexpr double kResonanceQ[] = {0.5, 1.0, 2.0, 4.0};

// The q at which the resonance stage is the identity.
constexpr float kNeutralCutQ = 0.707f;

constexpr double kBandShelfQ = 0.841;
constexpr double kNotchQ = 6.0;

float gainFromDb(float gainDb) {
  return static_cast<float>(std::pow(10.0, static_cast<double>(gainDb) / 20.0));
}

class CurveBuilder {
 public:
  void append(const RawStage& stage) {
    curve_.stages[static_cast<std::size_t>(curve_.stageCount)] = stage;
    ++curve_.stageCount;
  }
  // Closes a group at the stage appended last.
  void closeGroup() { curve_.groupEnd[static_cast<std::size_t>(curve_.stageCount - 1)] = true; }
  [[nodiscard]] const Curve& curve() const { return curve_; }

 private:
  Curve curve_{};
};

void appendCut(CurveBuilder& builder, std::uint8_t type, const Parameters& p) {
  const std::size_t slope = type % 4u;
  const bool lowPass = type < 4u;
  const double frequency = p.frequency;
  const double sampleRate = p.sampleRate;
  if (slope == 0) {
    const double pole = std::exp(-2.0 * std::numbers::pi * frequency / sampleRate);
    if (lowPass) {
      builder.append({.b0 = 1.0 - pole, .b1 = 0.0, .b2 = 0.0, .a0 = 1.0, .a1 = -pole, .a2 = 0.0});
    } else {
      const double half = (1.0 + pole) / 2.0;
      builder.append({.b0 = half, .b1 = -half, .b2 = 0.0, .a0 = 1.0, .a1 = -pole, .a2 = 0.0});
    }
  }
  for (const double damping : kCutDamping[slope]) {
    builder.append(lowPass ? lowPass2Damped(sampleRate, frequency, damping)
                           : highPass2Damped(sampleRate, frequency, damping));
  }
  // The node's q lifts the corner: identity at 0.707, a factor of 5.6465 at q = 10.
  const float resonanceGain = (p.q - kNeutralCutQ) * 0.5f + 1.0f;
  builder.append(peak(sampleRate, frequency, kResonanceQ[slope], resonanceGain));
}

// C = 1 / tan(pi f / fs) of the prewarped bilinear designs.
double cotangentAt(const Parameters& p) {
  return 1.0 / std::tan(std::numbers::pi * static_cast<double>(p.frequency) /
                        static_cast<double>(p.sampleRate));
}

RawStage bandPass(const Parameters& p) {
  const double q = p.q;
  const double c = cotangentAt(p);
  const double n = 1.0 / (1.0 + c / q + c * c);
  const double b0 = n * c / q;
  return RawStage{.b0 = b0,
                  .b1 = 0.0,
                  .b2 = -b0,
                  .a0 = 1.0,
                  .a1 = 2.0 * n * (1.0 - c * c),
                  .a2 = n * (1.0 - c / q + c * c)};
}

RawStage notch(const Parameters& p) {
  const double c = cotangentAt(p);
  const double m = 1.0 / (c * c + c / kNotchQ + 1.0);
  const double edge = 2.0 * m * (1.0 - c * c);
  return RawStage{.b0 = (1.0 + c * c) * m,
                  .b1 = edge,
                  .b2 = (1.0 + c * c) * m,
                  .a0 = 1.0,
                  .a1 = edge,
                  .a2 = m * (1.0 - c / kNotchQ + c * c)};
}

// Two fourth-order high-passes at the upper edge and two at the lower edge, added, times a notch
// at the centre. The notch is left outside the groups so that it scales their sum.
void appendBandReject(CurveBuilder& builder, const Parameters& p, const BandEdges& edges) {
  const double sampleRate = p.sampleRate;
  for (const double damping : kCut24Damping) {
    builder.append(highPass2Damped(sampleRate, edges.high, damping));
    builder.append(highPass2Damped(sampleRate, edges.high, damping));
  }
  builder.closeGroup();
  for (const double damping : kCut24Damping) {
    builder.append(lowPass2Damped(sampleRate, edges.low, damping));
    builder.append(lowPass2Damped(sampleRate, edges.low, damping));
  }
  builder.closeGroup();
  builder.append(notch(p));
}

// The single-precision second-order pass sections; their effective quality is sqrt(q).
RawStage singlePrecisionPass(const Parameters& p, bool highPass) {
  const float w = p.frequency * 6.2831855f / p.sampleRate;
  const float alpha = std::sin(w) / (2.0f * std::sqrt(p.q));
  const float cosine = std::cos(w);
  const float outer = highPass ? (1.0f + cosine) / 2.0f : (1.0f - cosine) / 2.0f;
  const float middle = highPass ? -(1.0f + cosine) : 1.0f - cosine;
  return RawStage{.b0 = outer,
                  .b1 = middle,
                  .b2 = outer,
                  .a0 = 1.0f + alpha,
                  .a1 = -2.0f * cosine,
                  .a2 = 1.0f - alpha};
}

}  // namespace

float virtualRate(float rate, int factor) noexcept { return rate * static_cast<float>(factor); }

Curve generate(InternalType type, const Parameters& p) {
  const auto value = static_cast<std::uint8_t>(type);
  if (value > kLastInternalType) {
    throw std::invalid_argument("Unknown internal curve constructor");
  }
  const BandEdges edges = bandEdges(p.frequency, p.q, p.sampleRate);
  const double sampleRate = p.sampleRate;
  const double frequency = p.frequency;
  const double q = p.q;

  CurveBuilder builder;
  switch (type) {
    case InternalType::Bell:
      builder.append(peak(sampleRate, frequency, q, gainFromDb(p.gainDb)));
      break;
    case InternalType::HighShelf:
      builder.append(highShelf(sampleRate, frequency, q, gainFromDb(p.gainDb)));
      break;
    case InternalType::LowShelf:
      builder.append(lowShelf(sampleRate, frequency, q, gainFromDb(p.gainDb)));
      break;
    case InternalType::Tilt:
      builder.append(lowShelf(sampleRate, frequency, q, gainFromDb(-p.gainDb)));
      builder.append(highShelf(sampleRate, frequency, q, gainFromDb(p.gainDb)));
      break;
    case InternalType::BandPass:
      builder.append(bandPass(p));
      break;
    case InternalType::BandShelf: {
      // Rise by the gain at the lower edge and fall back at the upper edge, half in each section.
      const float rise = gainFromDb(p.gainDb * 0.5f);
      const float fall = gainFromDb(-(p.gainDb * 0.5f));
      const double low = std::max(static_cast<double>(edges.low), 2.0);
      const double high = std::max(static_cast<double>(edges.high), 2.0);
      builder.append(highShelf(sampleRate, low, kBandShelfQ, rise));
      builder.append(highShelf(sampleRate, low, kBandShelfQ, rise));
      builder.append(highShelf(sampleRate, high, kBandShelfQ, fall));
      builder.append(highShelf(sampleRate, high, kBandShelfQ, fall));
      break;
    }
    case InternalType::BandReject:
      appendBandReject(builder, p, edges);
      return builder.curve();  // its last stage stays outside the groups
    case InternalType::HighPass:
      builder.append(singlePrecisionPass(p, true));
      break;
    case InternalType::LowPass:
      builder.append(singlePrecisionPass(p, false));
      break;
    default:
      appendCut(builder, value, p);
      break;
  }
  builder.closeGroup();
  return builder.curve();
}

}  // namespace orq::qelm::curves
