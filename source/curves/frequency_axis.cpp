/*
 * Spaces points evenly from 0 Hz to just below Nyquist and computes a fixed weighting curve over
 * them. The single-point and whole-span functions use the same arithmetic in the same order, so a
 * point computed alone agrees with its place in a filled span. In the correction the rising part
 * follows the point's index while the bell follows the omega passed in, so the two must describe
 * the same frequency.
 */
#include "curves/frequency_axis.h"

#include <cmath>
#include <cstddef>

#include "curves/magnitude_evaluation.h"
#include "curves/section_design.h"
#include "curves/soft_limit.h"

namespace orq::qelm::curves {
namespace {

// The correction's fixed bell: 8 kHz, quality 1, linear gain 3 (about +9.54 dB).
constexpr double kBellFrequency = 8000.0;
constexpr double kBellQ = 1.0;
constexpr float kBellGain = 3.0f;
// Frequency at which the rising weighting is 1.
constexpr double kWeightingReference = 2000.0;
// 0.87 of 6.02 dB: about 5.24 dB per octave.
constexpr float kWeightingSlope = 0.87f;

// Axis points per kWeightingReference Hz.
float pointsPerReference(std::uint64_t count, double sampleRate) {
  // Dividing an index by this gives its frequency in units of 2 kHz. With 1024 points at 48 kHz it
  // is 1024 * 2000 / 24000 = 85.33, so index 171 lands near 2.0, which is 4 kHz.
  return static_cast<float>(static_cast<double>(count) *
                            (kWeightingReference / (sampleRate * 0.5)));
}

float correctionValue(std::uint64_t index, float pointsPerRef, float cap, const RawStage& bell,
                      float omega) {
  const float relative = static_cast<float>(index) / pointsPerRef;
  return std::pow(harmonicLimit(relative, cap), kWeightingSlope) *
         magnitude(stageResponse(bell, omega));
}

}  // namespace

float frequencyAt(std::uint64_t index, std::uint64_t count, double sampleRate) noexcept {
  const auto nyquist = static_cast<float>(sampleRate * 0.5);
  return nyquist * ((1.0f / static_cast<float>(count)) * static_cast<float>(index));
}

void buildFrequencyAxis(double sampleRate, std::span<float> out) noexcept {
  if (out.empty()) {
    return;
  }
  const auto nyquist = static_cast<float>(sampleRate * 0.5);
  // The step is 1 / size, not 1 / (size - 1), so the last point stops one step short of Nyquist: 4
  // points at 48 kHz give 0, 6000, 12000 and 18000 Hz.
  const float step = 1.0f / static_cast<float>(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = (static_cast<float>(i) * step) * nyquist;
  }
}

float frequencyCorrectionAt(std::uint64_t index, std::uint64_t count, double sampleRate,
                            float omega) noexcept {
  if (index == 0) {
    return 0.0f;
  }
  const RawStage bell = peak(sampleRate, kBellFrequency, kBellQ, kBellGain);
  return correctionValue(index, pointsPerReference(count, sampleRate), sourceCapScale(), bell,
                         omega);
}

bool buildFrequencyCorrection(double sampleRate, std::span<const float> omegas,
                              std::span<float> out) noexcept {
  if (omegas.size() != out.size()) {
    return false;
  }
  // Returning here keeps the write to out[0] below inside the span.
  if (out.empty()) {
    return true;
  }
  const RawStage bell = peak(sampleRate, kBellFrequency, kBellQ, kBellGain);
  const float pointsPerRef = pointsPerReference(out.size(), sampleRate);
  const float cap = sourceCapScale();
  // Point 0 is set directly, as in frequencyCorrectionAt, so omegas[0] is not read.
  out[0] = 0.0f;
  for (std::size_t i = 1; i < out.size(); ++i) {
    out[i] = correctionValue(i, pointsPerRef, cap, bell, omegas[i]);
  }
  return true;
}

}  // namespace orq::qelm::curves
