#pragma once
// Complex response of one section and the grouped magnitude of a whole curve.
#include <span>

#include "curves/curve_types.h"

namespace orq::qelm::curves {

// Response of a section at omega radians per sample.
Complex32 stageResponse(const RawStage& stage, float omega) noexcept;

// sqrtf(re * re + im * im).
float magnitude(Complex32 value) noexcept;

// Magnitude of the curve at each frequency (Hz at sampleRate). type must be the type the curve was
// generated from: it selects the value that replaces a non-finite response at the first point.
MagnitudeResult evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         std::span<const float> frequencies, float sampleRate,
                                         std::span<float> out, ResponseOptions options) noexcept;

}  // namespace orq::qelm::curves
