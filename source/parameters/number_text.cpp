#include "parameters/number_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace orq::qelm {
namespace {

std::wstring widened(const char* first, const char* last) {
  std::wstring text;
  text.reserve(static_cast<std::size_t>(last - first));
  for (const char* c = first; c != last; ++c) {
    text.push_back(static_cast<wchar_t>(*c));  // digits, sign and point: ASCII only
  }
  return text;
}

bool is_classic_space(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

}  // namespace

std::wstring fixed_text(double value, int decimals) {
  // Enough for any double in fixed notation with a few decimals.
  std::array<char, 400> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, decimals);
  if (error != std::errc{}) {
    return {};
  }
  return widened(buffer.data(), end);
}

std::wstring integer_text(long long value) {
  std::array<char, 24> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc{}) {
    return {};
  }
  return widened(buffer.data(), end);
}

std::optional<LeadingNumber> read_leading_number(std::wstring_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_classic_space(text[start])) {
    ++start;
  }
  // from_chars reads narrow text; anything outside ASCII cannot belong to a number.
  std::string narrow;
  narrow.reserve(text.size() - start);
  for (std::size_t i = start; i < text.size(); ++i) {
    const wchar_t c = text[i];
    narrow.push_back(static_cast<std::uint32_t>(c) < 0x80U ? static_cast<char>(c) : '\x7f');
  }
  // from_chars takes a leading "-" but not "+"; a stream takes either, once.
  std::size_t sign = 0;
  if (!narrow.empty() && narrow.front() == '+') {
    sign = 1;
    if (narrow.size() > 1 && (narrow[1] == '-' || narrow[1] == '+')) {
      return std::nullopt;
    }
  }
  const char* first = narrow.data() + sign;
  const char* last = narrow.data() + narrow.size();
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc{}) {
    return std::nullopt;
  }
  return LeadingNumber{value, start + static_cast<std::size_t>(end - narrow.data())};
}

}  // namespace orq::qelm
