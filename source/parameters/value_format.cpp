// The host text and the editor text of a raw value.
#include <algorithm>
#include <cmath>

#include "parameters/choice_text.h"
#include "parameters/number_text.h"
#include "parameters/parameter_table.h"
#include "parameters/text_family.h"
#include "parameters/value_text.h"

namespace orq::qelm {
namespace {

// Writes the number with the decimals and unit of its family. Frequency and Decibel put a space
// before the unit, Percent does not.
std::wstring host_number_text(TextFamily family, float raw) {
  const auto value = static_cast<double>(raw);
  switch (family) {
    case TextFamily::Balance:
      return fixed_text(value, 2);
    case TextFamily::Q:
      return fixed_text(value, 3);
    // The test looks at the unrounded value: 99.97 is written as "100.0 Hz", and 100.4 as "100
    // Hz".
    case TextFamily::Frequency:
      // Always hertz, with a decimal only where it still says something.
      return fixed_text(value, raw < 100.0f ? 1 : 0) + L" Hz";
    case TextFamily::Decibel:
      return fixed_text(value, 1) + L" dB";
    case TextFamily::Percent:
      return fixed_text(value, 1) + L"%";
    // Reached by Plain values, by times between their named ends, and by a choice that has no
    // text.
    default:
      return fixed_text(value, 1);
  }
}

// raw is a valid value of index.
std::wstring host_text(std::size_t index, float raw) {
  const TextFamily family = text_family(index);
  // Named values return from inside the switch; whatever breaks out is written as a number.
  switch (family) {
    case TextFamily::Choice: {
      const auto choices = choice_text(index);
      const auto choice = static_cast<std::size_t>(raw);  // whole and not negative
      if (choice < choices.size()) {
        return std::wstring(choices[choice]);
      }
      // Without a table entry the choice appears as a number, so 2 becomes "2.0".
      break;
    }
    case TextFamily::SelectedBand:
      // Valid values here are whole numbers from -1 to 5, so exact comparison works and 1 to 4
      // remain for the numbered bands.
      if (raw < 0.0f) {
        return L"None";
      }
      if (raw == 0.0f) {
        return L"Low Cut";
      }
      if (raw == 5.0f) {
        return L"High Cut";
      }
      return L"Band " + integer_text(static_cast<long long>(raw));
    case TextFamily::Time:
      if (raw == 0.0f) {
        return L"Fast";
      }
      if (raw == 10.0f) {
        return L"Slow";
      }
      break;
    default:
      break;
  }
  return host_number_text(family, raw);
}

// "450", "2k5", "1k", "16k".
std::wstring native_frequency_text(float raw) {
  // Rounding comes before the size test, so 999.6 is shown as "1k" and not as "1000".
  const long rounded = std::lround(raw);
  if (rounded < 1000) {
    return integer_text(rounded);
  }
  if (rounded < 10000) {
    // For 2500 this gives 25, split into "2k" and "5". For 9970 it gives 100, which becomes "10k"
    // with no digit after it.
    const long tenths = std::lround(static_cast<double>(raw) / 100.0);  // of a kilohertz
    std::wstring text = integer_text(tenths / 10) + L"k";
    if (tenths % 10 != 0) {
      text += integer_text(tenths % 10);
    }
    return text;
  }
  return integer_text(std::lround(static_cast<double>(raw) / 1000.0)) + L"k";
}

// "even", "only left", or how much of each side is heard: "100% | 50%".
std::wstring native_balance_text(float raw, bool midSide) {
  if (raw == 0.5f) {
    return L"even";
  }
  if (raw == 0.0f) {
    return midSide ? L"only mid" : L"only left";
  }
  if (raw == 1.0f) {
    return midSide ? L"only side" : L"only right";
  }
  const auto balance = static_cast<double>(raw);
  // The side the balance leans toward stays at 100% while the other falls. At 0.25 the first is
  // min(1, 1.5), so 100%, and the second is 0.5, so 50%; at 0.75 the two swap.
  const long first = std::lround(std::min(1.0, 2.0 * (1.0 - balance)) * 100.0);
  const long second = std::lround(std::min(1.0, 2.0 * balance) * 100.0);
  return integer_text(first) + L"% | " + integer_text(second) + L"%";
}

std::wstring native_text(std::size_t index, float raw, bool midSide) {
  const TextFamily family = text_family(index);
  if (family == TextFamily::Frequency) {
    return native_frequency_text(raw);
  }
  if (family == TextFamily::Time) {
    // Only the exact ends have names; a value of 5 goes on to host_text and reads "5.0".
    if (raw == 0.0f) {
      return L"fast";
    }
    if (raw == 10.0f) {
      return L"slow";
    }
  }
  // Trim and the parameters after it read the same in the editor as in the host.
  if (index > to_index(ParameterIndex::Mix)) {
    return host_text(index, raw);
  }
  switch (family) {
    case TextFamily::Balance:
      return native_balance_text(raw, midSide);
    case TextFamily::Q:
      // Shorter than the host text: 0.707 reads "0.7" here and "0.707" there.
      return fixed_text(static_cast<double>(raw), 1);
    case TextFamily::Percent:
      return integer_text(std::lround(raw)) + L"%";
    default:
      return host_text(index, raw);
  }
}

}  // namespace

std::wstring format_raw_value(unsigned long long index, float raw) noexcept {
  // The index is compared at its full width before the calls below narrow it to std::size_t, which
  // can be smaller than unsigned long long. host_text relies on this check, since it converts
  // choices to an unsigned index.
  if (index >= kParameterCount || !valid_raw_value(index, raw)) {
    return {};
  }
  try {
    return host_text(index, raw);
  } catch (...) {  // only allocation can fail; the formatters answer with no text
    return {};
  }
}

std::wstring format_native_value(unsigned long long index, float raw, bool midSide) noexcept {
  if (index >= kParameterCount || !valid_raw_value(index, raw)) {
    return {};
  }
  // The function is noexcept, so an exception leaving it would end the process.
  try {
    return native_text(index, raw, midSide);
  } catch (...) {
    return {};
  }
}

}  // namespace orq::qelm
