#pragma once
// Complex response of one section and the grouped magnitude of a whole curve.
#include <span>

#include "curves/curve_types.h"

namespace orq::qelm::curves {

// Response of a section at omega radians per sample.
Complex32 stageResponse(const RawStage& stage, float omega) noexcept;

// sqrtf(re * re + im * im).
float magnitude(Complex32 value) noexcept;

// cos and sin of omega = frequency * (2 pi / sampleRate) (omega rounded to float, as
// evaluateGroupedMagnitude computes it) at each point of a frequency grid. They depend only on the
// grid and the rate, so an owner builds them once per geometry and evaluates every curve on them.
struct UnitCircleGrid {
  std::span<const double> cos;
  std::span<const double> sin;
};

// Fills cos and sin (each frequencies.size() long) for the grid; false on a size mismatch.
bool buildUnitCircleGrid(std::span<const float> frequencies, float sampleRate,
                         std::span<double> cos, std::span<double> sin) noexcept;

// evaluateGroupedMagnitude on a prepared grid: the same result, to rounding, without a
// trigonometric call per point and section (cos 2 omega and sin 2 omega come from the
// double-angle identities).
MagnitudeResult evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         const UnitCircleGrid& grid, std::span<float> out,
                                         ResponseOptions options) noexcept;

// Magnitude of the curve at each frequency (Hz at sampleRate). type must be the type the curve was
// generated from: it selects the value that replaces a non-finite response at the first point.
MagnitudeResult evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         std::span<const float> frequencies, float sampleRate,
                                         std::span<float> out, ResponseOptions options) noexcept;

}  // namespace orq::qelm::curves
