#pragma once
// Text between the parameter layer's strings and VST 3's UTF-16 strings.
#include <string>

#include "pluginterfaces/vst/vsttypes.h"

namespace orq::qelm {

// The longest text a String128 holds before its terminator.
inline constexpr std::size_t kString128Units = 127;
// The most units read from a host's text.
inline constexpr std::size_t kHostTextUnits = 128;

// 8-bit text, one code unit per byte (bytes 0-255 keep their code points), cut at 127 units and
// terminated. Null gives an empty string.
void widenToString128(const char* text, Steinberg::Vst::String128 out) noexcept;

// Cut at 127 units and terminated. Units beyond UTF-16's single units become '?'.
void copyToString128(const std::wstring& text, Steinberg::Vst::String128 out) noexcept;

// At most the first 128 units of text, up to its terminator; the host's string need not be
// terminated within them.
[[nodiscard]] std::wstring readHostText(const Steinberg::Vst::TChar* text);

}  // namespace orq::qelm
