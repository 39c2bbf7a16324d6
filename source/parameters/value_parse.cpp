// Typed text read back as a raw value, and the folding that makes the comparison forgiving.
#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <optional>
#include <string_view>

#include "parameters/number_text.h"
#include "parameters/parameter_table.h"
#include "parameters/text_family.h"
#include "parameters/value_text.h"

namespace orq::qelm {
namespace {

// Any host text of a whole-numbered parameter, compared folded.
std::optional<float> matching_host_text(std::size_t index, const std::wstring& text) {
  const ParameterDescriptor& descriptor = parameter_descriptor(index);
  for (float value = descriptor.minimum; value <= descriptor.maximum; value += descriptor.step) {
    if (text == folded(format_raw_value(index, value))) {
      return value;
    }
  }
  return std::nullopt;
}

// "2k5" means 2.5 kHz: rewritten as "2.5k" so that the number reads in one piece.
void expand_kilo_shorthand(std::wstring& text) {
  const std::size_t kilo = text.find(L'k');
  if (kilo == std::wstring::npos || kilo == 0 || kilo + 1 >= text.size() ||
      std::iswdigit(static_cast<std::wint_t>(text[kilo + 1])) == 0) {
    return;
  }
  text[kilo] = L'.';
  text.push_back(L'k');
}

// Applies the unit written after the number; false if the parameter does not take it.
bool apply_suffix(TextFamily family, const std::wstring& suffix, double& value) {
  switch (family) {
    case TextFamily::Frequency:
      if (suffix == L"k" || suffix == L"khz") {
        value *= 1000.0;
        return true;
      }
      return suffix.empty() || suffix == L"hz";
    case TextFamily::Decibel:
      return suffix.empty() || suffix == L"db";
    case TextFamily::Percent:
      return suffix.empty() || suffix == L"%";
    default:
      return suffix.empty();
  }
}

std::optional<float> parsed_raw_value(std::size_t index, const std::wstring& text) {
  std::wstring typed = folded(text);
  if (typed.empty()) {
    return std::nullopt;
  }
  if (is_integral_parameter(index)) {
    if (const auto value = matching_host_text(index, typed)) {
      return value;
    }
  }
  const TextFamily family = text_family(index);
  if (family == TextFamily::Time) {
    if (typed == L"fast") {
      return 0.0f;
    }
    if (typed == L"slow") {
      return 10.0f;
    }
  }
  if (family == TextFamily::Frequency) {
    expand_kilo_shorthand(typed);
  }
  const auto number = read_leading_number(typed);
  if (!number || !std::isfinite(number->value)) {
    return std::nullopt;
  }
  // The unit is what follows the number on its line.
  std::wstring rest = typed.substr(number->length);
  rest.resize(std::min(rest.size(), rest.find(L'\n')));
  double value = number->value;
  if (!apply_suffix(family, folded(std::move(rest)), value)) {
    return std::nullopt;
  }
  if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    return std::nullopt;  // no float holds it, so no parameter takes it
  }
  const auto candidate = static_cast<float>(value);
  if (!valid_raw_value(index, candidate)) {
    return std::nullopt;
  }
  return candidate;
}

}  // namespace

std::wstring folded(std::wstring text) {
  constexpr std::wstring_view kBlanks = L" \t\n\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kBlanks);
  text.erase(last + 1);
  text.erase(0, first);
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
  }
  return text;
}

bool parse_raw_value(unsigned long long index, const std::wstring& text, float& raw) noexcept {
  if (index >= kParameterCount) {
    return false;
  }
  try {
    const auto value = parsed_raw_value(static_cast<std::size_t>(index), text);
    if (!value) {
      return false;
    }
    raw = *value;
    return true;
  } catch (...) {  // allocation while building the texts
    return false;
  }
}

}  // namespace orq::qelm
