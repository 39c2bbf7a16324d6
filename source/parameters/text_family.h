#pragma once
// How a parameter's value is written as text. Shared by the formatters and the parser.
#include <cstddef>

namespace orq::qelm {

enum class TextFamily {
  Choice,        // a whole-numbered parameter with a choice table
  SelectedBand,  // "None", "Low Cut", "Band 1"...
  Time,          // "Attack", "Release": named at both ends
  Balance,       // the seven balances
  Q,             // the six Qs
  Frequency,     // the six frequencies, in hertz
  Decibel,       // the sensitivities and both trims
  Percent,       // "Stereo Link", "Mix"
  Plain,         // every other continuous parameter
};

// The family of a valid index (0...56).
[[nodiscard]] TextFamily text_family(std::size_t index) noexcept;

}  // namespace orq::qelm
