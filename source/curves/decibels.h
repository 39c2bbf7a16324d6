#pragma once
// The factor between decibels and natural-log units, shared by every layer that turns a level in
// dB into a linear gain: gain = exp(dB * kDbToNeper).

namespace orq::qelm::curves {

inline constexpr float kDbToNeper = 0.115129255f;  // ln(10) / 20

}  // namespace orq::qelm::curves
