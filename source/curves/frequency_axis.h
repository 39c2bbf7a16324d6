#pragma once
// The engine's linear frequency axis and its fixed frequency correction curve.
#include <cstdint>
#include <span>

namespace orq::qelm::curves {

// Frequency of point index on an axis of count points from 0 Hz towards Nyquist.
float frequencyAt(std::uint64_t index, std::uint64_t count, double sampleRate) noexcept;

// out[i] = frequencyAt(i, out.size(), sampleRate).
void buildFrequencyAxis(double sampleRate, std::span<float> out) noexcept;

// One point of the correction curve: a weighting rising ~5.24 dB per octave, capped softly, times
// a fixed +9.54 dB bell at 8 kHz evaluated at omega. Point 0 is 0.
float frequencyCorrectionAt(std::uint64_t index, std::uint64_t count, double sampleRate,
                            float omega) noexcept;

// Fills the correction curve with the bell evaluated at omegas[i]; false, nothing written, when
// the spans differ in length.
bool buildFrequencyCorrection(double sampleRate, std::span<const float> omegas,
                              std::span<float> out) noexcept;

}  // namespace orq::qelm::curves
