#pragma once
// Locale-free conversions between numbers and ASCII digits in wide strings. They give the same
// text on every platform and never consult or change the C library's locale.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orq::qelm {

// Fixed notation with the given number of decimals ("-12.0", "0.707"); never exponent form.
// Exact ties round to even.
[[nodiscard]] std::wstring fixed_text(double value, int decimals);
[[nodiscard]] std::wstring integer_text(long long value);

struct LeadingNumber {
  double value;
  std::size_t length;  // characters of the text taken by the number and the white space before it
};

// Reads a decimal floating-point number from the start of text as a classic-locale stream would:
// leading ASCII white space, then an optional "+" or "-", digits with an optional "." and an
// optional exponent. Empty when there is no number or it does not fit a double; "inf" and "nan"
// read as the non-finite values they name, which callers refuse.
[[nodiscard]] std::optional<LeadingNumber> read_leading_number(std::wstring_view text);

}  // namespace orq::qelm
