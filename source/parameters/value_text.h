#pragma once
// Parameter values as text: the host's text, the editor's shorter text, and typed text read back.
// Texts are ASCII in wide strings; numbers use "." and fixed notation on every platform.
#include <string>

namespace orq::qelm {

// The host text ("450 Hz", "-6.0 dB", "bell", "Band 2"); empty for an invalid index or value.
[[nodiscard]] std::wstring format_raw_value(unsigned long long index, float raw) noexcept;

// The editor text ("2k5", "100% | 50%", "fast"); empty for an invalid index or value. midSide
// selects the words for the balance extremes.
[[nodiscard]] std::wstring format_native_value(unsigned long long index, float raw,
                                               bool midSide) noexcept;

// Reads typed text: any host text of a whole-numbered parameter in any letter case, or a number
// with an optional unit that the parameter accepts. On false raw is untouched; out-of-range or
// off-grid values are refused, never clamped.
[[nodiscard]] bool parse_raw_value(unsigned long long index, const std::wstring& text,
                                   float& raw) noexcept;

// text without surrounding spaces, tabs, line feeds and carriage returns, lower-cased.
[[nodiscard]] std::wstring folded(std::wstring text);

}  // namespace orq::qelm
