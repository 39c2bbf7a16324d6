#pragma once
// Biquad section designers (double precision) and the band-edge helpers of the curve generator.
#include "curves/curve_types.h"

namespace orq::qelm::curves {

// Bandwidth in octaves of a section of quality q.
float qBandwidth(float q) noexcept;

// Lower and upper band edges around frequency for quality q; the upper edge stops at Nyquist.
BandEdges bandEdges(float frequency, float q, float sampleRate) noexcept;

// Peaking, high-shelf and low-shelf sections. gain is a linear amplitude ratio; frequencies
// below 2 Hz are designed at 2 Hz.
RawStage peak(double sampleRate, double frequency, double q, float gain) noexcept;
RawStage highShelf(double sampleRate, double frequency, double q, float gain) noexcept;
RawStage lowShelf(double sampleRate, double frequency, double q, float gain) noexcept;

// Second-order high- and low-pass sections by the prewarped bilinear transform (no clamp).
RawStage highPass2(double sampleRate, double frequency, double q) noexcept;
RawStage lowPass2(double sampleRate, double frequency, double q) noexcept;

// The same two designs from the inverse quality 1/Q, as the cut curves store their fixed qualities.
RawStage highPass2Damped(double sampleRate, double frequency, double inverseQ) noexcept;
RawStage lowPass2Damped(double sampleRate, double frequency, double inverseQ) noexcept;

}  // namespace orq::qelm::curves
