/*
 * Turns arbitrary bytes into text fit for a terminal or for JSON. Both printable and jsonString
 * walk the text with decode, one code point at a time, and differ in what they write for controls,
 * for bytes that are not UTF-8, and for quotes and backslashes. decode reports failure as length
 * 0, and its callers then step one byte, so the walk still moves on.
 */
#include "printable_text.h"

#include <cstdint>
#include <cstdio>

namespace orq::render {

namespace {

// The code point of the well-formed UTF-8 sequence at text[at] and its length, or a length of 0
// for a byte that starts none (stray continuation, overlong form, surrogate, beyond U+10FFFF).
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

Decoded decode(std::string_view text, std::size_t at)
{
    // char may be signed, so a byte such as 0xc3 must become unsigned before the masks and
    // comparisons.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    // smallest is the least value a length may carry: 0xc0 0x80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t value = 0, smallest = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, value = lead & 0x1f, smallest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, value = lead & 0x0f, smallest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits: 0xc3 0xa9 gives 3, then 3 * 64 + 41 = 233, which
        // is U+00E9.
        value = (value << 6) | (byte(i) & 0x3f);
    }
    if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return {0, 0};
    return {value, length};
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// \xNN for a byte or \uNNNN for a code point.
std::string escape(bool byte, unsigned value)
{
    char buffer[16];
    if (byte)
        std::snprintf(buffer, sizeof buffer, "\\x%02x", value);
    else
        std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    return buffer;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode(text, at);
        if (d.length == 0) {
            out += escape(true, static_cast<std::uint8_t>(text[at]));
            // One byte only, so a character right after a bad byte survives: 0xc3 followed by A
            // gives \xc3A.
            ++at;
            continue;
        }
        if (isControl(d.codePoint))
            out += d.codePoint < 0x80 ? escape(true, static_cast<unsigned>(d.codePoint))
                                      : escape(false, static_cast<unsigned>(d.codePoint));
        else
            out.append(text.substr(at, d.length));
        at += d.length;
    }
    return out;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode(text, at);
        if (d.length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (d.codePoint == '"' || d.codePoint == '\\') {
            out += '\\';
            out += static_cast<char>(d.codePoint);
        } else if (isControl(d.codePoint)) {
            out += escape(false, static_cast<unsigned>(d.codePoint));
        } else {
            out.append(text.substr(at, d.length));
        }
        at += d.length;
    }
    return out + "\"";
}

} // namespace orq::render
