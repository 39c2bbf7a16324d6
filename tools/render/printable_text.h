// Texts from outside (file names, setting texts) made safe to show: on a terminal no control
// character reaches it, and in JSON every string is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orq::render {

// Control characters (C0, DEL, C1) and bytes that are not UTF-8 written as escapes (\x1b, \u0085),
// the rest as it is. One line stays one line.
std::string printable(std::string_view text);

// A JSON string literal with its quotes: controls (C0, DEL, C1) escaped, bytes that are not UTF-8 replaced by
// U+FFFD, as the JSON standard allows.
std::string jsonString(std::string_view text);

} // namespace orq::render
