/*
 * Checks the conversion between raw parameter values and their texts in both directions. Most
 * tests are tables of parameter, value and wide text run through format_raw_value,
 * format_native_value, parse_raw_value or folded; two sweeps over the parameter table feed
 * formatted text back into the parser. A failed format shows as an empty string. A failed parse
 * returns false and must leave its output argument as it was, so the parse tables preset that
 * argument to a value no row expects. One test changes the C locale of the whole process and
 * relies on a guard object to put it back.
 */
#include "parameters/value_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "parameters/choice_text.h"
#include "parameters/parameter_table.h"

// The expected texts are the same on every platform: these tests run unchanged in the Windows
// build, where wide strings are UTF-16, and natively, where they are UTF-32.
namespace orq::qelm {
namespace {

using P = ParameterIndex;

// Preset for the parser's output argument. A float holds -12345 exactly, so EXPECT_EQ can tell
// whether a refused parse wrote to it.
constexpr float kUntouched = -12345.0f;
// Marks the refused rows of the line-feed table. NaN compares unequal even to itself, so it has to
// be looked for with std::isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Labels failure traces only. It is called here with valid indices; the tables that hold index 57
// print the number instead.
const char* title(std::size_t index) { return parameter_descriptor(index).title; }

// Whole strings are compared, so spacing, decimals and letter case all count. The form of a
// frequency is picked by the raw value before rounding: 99.97 is below 100, takes one decimal and
// shows as "100.0 Hz", while 100 itself shows as "100 Hz".
TEST(FormatRawValue, GivesTheHostText) {
  const struct {
    P parameter;
    // The tie rows use values that a binary float holds exactly, so they show the rounding rule
    // and not an inexact input: 0.125 gives 0.12 and 0.375 gives 0.38, both to the even digit, and
    // likewise 632.5 gives 632 and 50.25 gives 50.2.
    float raw;
    const wchar_t* text;
  } cases[] = {
      {P::Bypass, 1.0f, L"on"},
      {P::Bypass, 0.0f, L"off"},
      {P::HostBypass, 1.0f, L"On"},
      {P::HostBypass, 0.0f, L"Off"},
      {P::Mode, 1.0f, L"hard"},
      {P::LowCutSlope, 3.0f, L"48 dB/oct"},
      {P::HighCutSlope, 0.0f, L"6 dB/oct"},
      {P::Band4Mode, 4.0f, L"band reject"},
      {P::Band1Mode, 5.0f, L"tilt"},
      {P::StereoMode, 0.0f, L"left | right"},
      {P::StereoMode, 1.0f, L"mid | side"},
      {P::Oversample, 2.0f, L"4x"},
      {P::OfflineOversample, 3.0f, L"same as real-time"},
      {P::Resolution, 3.0f, L"ultra"},
      {P::OfflineResolution, 4.0f, L"same as real-time"},
      {P::SelectedBand, -1.0f, L"None"},
      {P::SelectedBand, 0.0f, L"Low Cut"},
      {P::SelectedBand, 3.0f, L"Band 3"},
      {P::SelectedBand, 5.0f, L"High Cut"},
      {P::Attack, 0.0f, L"Fast"},
      {P::Attack, 10.0f, L"Slow"},
      {P::Release, 0.0f, L"Fast"},
      {P::Attack, 1.0f, L"1.0"},
      {P::Depth, 3.0f, L"3.0"},
      {P::Depth, -18.0f, L"-18.0"},
      {P::Depth, 1e-7f, L"0.0"},  // never exponent form
      {P::Sharpness, 4.6f, L"4.6"},
      {P::LowCutBalance, 0.5f, L"0.50"},
      {P::StereoBalance, 0.125f, L"0.12"},  // an exact tie rounds to even, on every platform
      {P::StereoBalance, 0.375f, L"0.38"},
      {P::LowCutQ, 0.707f, L"0.707"},
      {P::Band2Q, 10.0f, L"10.000"},
      {P::Band3Q, 0.1f, L"0.100"},
      {P::LowCutFreq, 99.97f, L"100.0 Hz"},  // one decimal below 100 Hz
      {P::LowCutFreq, 100.0f, L"100 Hz"},
      {P::LowCutFreq, 20.0f, L"20.0 Hz"},
      {P::LowCutFreq, 450.0f, L"450 Hz"},
      {P::Band1Freq, 632.5f, L"632 Hz"},
      {P::HighCutFreq, 16000.0f, L"16000 Hz"},  // never kilohertz
      {P::Band4Freq, 20000.0f, L"20000 Hz"},
      {P::Band1Sens, -12.0f, L"-12.0 dB"},
      {P::Trim, 18.0f, L"18.0 dB"},
      {P::InputTrim, -24.0f, L"-24.0 dB"},
      {P::Mix, 100.0f, L"100.0%"},
      {P::StereoLink, 50.25f, L"50.2%"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so each failure has to name its own row.
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)) << " " << c.raw);
    EXPECT_EQ(format_raw_value(to_index(c.parameter), c.raw), c.text);
  }
}

// From 1000 Hz the "k" stands where the decimal point would be: 2500 is 2.5 thousand, "2k5".
// Rounding comes before the choice of form: 999.6 becomes 1000 and shows as "1k", and 9960 rounds
// to 10.0 thousand and shows as "10k", not "9k10". Halves round differently from the host text,
// where 632.5 goes down to 632.
TEST(FormatNativeValue, GivesTheShorterEditorText) {
  const struct {
    P parameter;
    float raw;
    // Changes the words at the ends of a balance only: 0 is "only left" or "only mid". In between,
    // the louder side is shown as 100% and the other as twice its share: 0.75 leaves 0.25 for the
    // first side, hence "50% | 100%", and 0.4 gives "100% | 80%".
    bool midSide;
    const wchar_t* text;
  } cases[] = {
      {P::Band2Freq, 2500.0f, false, L"2k5"},
      {P::Band2Freq, 1000.0f, false, L"1k"},
      {P::Band2Freq, 999.4f, false, L"999"},
      {P::Band2Freq, 999.6f, false, L"1k"},
      {P::Band2Freq, 1250.0f, false, L"1k3"},  // halves away from zero
      {P::Band2Freq, 9949.0f, false, L"9k9"},
      {P::Band2Freq, 9960.0f, false, L"10k"},
      {P::Band2Freq, 10000.0f, false, L"10k"},
      {P::HighCutFreq, 16000.0f, false, L"16k"},
      {P::HighCutFreq, 20000.0f, false, L"20k"},
      {P::LowCutFreq, 450.0f, false, L"450"},
      {P::LowCutFreq, 20.0f, false, L"20"},
      {P::Attack, 0.0f, false, L"fast"},
      {P::Release, 10.0f, false, L"slow"},
      {P::Release, 5.0f, false, L"5.0"},
      {P::LowCutBalance, 0.0f, false, L"only left"},
      {P::LowCutBalance, 0.0f, true, L"only mid"},
      {P::HighCutBalance, 1.0f, false, L"only right"},
      {P::HighCutBalance, 1.0f, true, L"only side"},
      {P::Band1Balance, 0.5f, true, L"even"},
      {P::StereoBalance, 0.75f, false, L"50% | 100%"},
      {P::StereoBalance, 0.25f, true, L"100% | 50%"},
      {P::Band3Balance, 0.4f, false, L"100% | 80%"},
      {P::LowCutQ, 0.707f, false, L"0.7"},
      {P::Band1Q, 1.0f, false, L"1.0"},
      {P::StereoLink, 100.0f, false, L"100%"},
      {P::Mix, 49.5f, false, L"50%"},
      {P::Mix, 0.4f, false, L"0%"},
      {P::Trim, 6.0f, false, L"6.0 dB"},
      {P::InputTrim, -3.0f, false, L"-3.0 dB"},
      {P::HostBypass, 1.0f, false, L"On"},
      {P::Delta, 0.0f, false, L"off"},
      {P::Depth, 3.0f, false, L"3.0"},
      {P::Band1Sens, -6.0f, false, L"-6.0 dB"},
      {P::Band1Mode, 1.0f, false, L"bell"},
      {P::SelectedBand, 2.0f, false, L"Band 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)) << " " << c.raw);
    EXPECT_EQ(format_native_value(to_index(c.parameter), c.raw, c.midSide), c.text);
  }
}

// The rows cover an index past the last parameter (57 is the first), values that are not finite,
// values out of range and values between two steps. SelectedBand at -0.5 is such a value: cut to
// an integer it would become 0 and wrongly read "Low Cut".
TEST(ValueText, InvalidIndicesAndValuesFormatAsNoText) {
  const struct {
    // Wide enough for the largest 64-bit index, which would wrap to 0 if one were added to it
    // before the range check.
    unsigned long long index;
    float raw;
  } cases[] = {
      {57, 0.0f},
      {std::numeric_limits<unsigned long long>::max(), 0.0f},
      {to_index(P::Depth), std::numeric_limits<float>::quiet_NaN()},
      {to_index(P::Depth), std::numeric_limits<float>::infinity()},
      {to_index(P::Depth), 18.5f},
      {to_index(P::Band1Freq), 19.0f},
      {to_index(P::Oversample), 1.5f},
      {to_index(P::SelectedBand), -0.5f},
      {to_index(P::HostBypass), 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " " << c.raw);
    EXPECT_EQ(format_raw_value(c.index, c.raw), L"");
    // Both settings of the flag are tried, since a refusal must not depend on how the channels are
    // named.
    EXPECT_EQ(format_native_value(c.index, c.raw, false), L"");
    EXPECT_EQ(format_native_value(c.index, c.raw, true), L"");
  }
}

TEST(ValueText, EveryChoiceHasATextAndEveryTextReadsBack) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    if (!is_integral_parameter(index)) {
      continue;
    }
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    const auto choices = choice_text(index);
    // Steps that start at 0 need maximum + 1 texts: Resolution, 0 to 3, needs four. SelectedBand
    // starts at -1, so the sum does not hold for it.
    if (index != to_index(P::SelectedBand)) {
      EXPECT_EQ(choices.size(), static_cast<std::size_t>(d.maximum) + 1);
    }
    // Counting in floats is exact here, because small whole numbers have no rounding error; the
    // loop therefore reaches the maximum itself.
    for (float value = d.minimum; value <= d.maximum; value += 1.0f) {
      const std::wstring text = format_raw_value(index, value);
      ASSERT_FALSE(text.empty()) << value;
      // The value serves as the position in the table, which works only from 0 up. For
      // SelectedBand, whose first value is -1, the table has to be empty for this line to be
      // skipped.
      if (!choices.empty()) {
        EXPECT_EQ(text, choices[static_cast<std::size_t>(value)]);
      }
      // Typed back in another letter case and with blanks around it.
      std::wstring typed = L" \t";
      // Upper-cases by arithmetic on a to z, so the C locale has no say in it. Digits, blanks and
      // signs pass through: "mid | side" becomes "MID | SIDE".
      for (const wchar_t c : text) {
        typed.push_back(c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c);
      }
      // Together with the leading blank and tab, this puts each of the four characters that
      // folded() trims around the text.
      typed += L"\r\n";
      float raw = kUntouched;
      ASSERT_TRUE(parse_raw_value(index, typed, raw)) << value;
      EXPECT_EQ(raw, value);
    }
  }
}

// The text entry starts from the host text; accepting it unchanged must give the value back, to
// the precision that the text shows.
TEST(ValueText, HostTextOfAnyContinuousValueReadsBack) {
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    if (is_integral_parameter(index)) {
      continue;
    }
    SCOPED_TRACE(title(index));
    const ParameterDescriptor& d = parameter_descriptor(index);
    for (int step = 0; step <= 100; ++step) {
      // Takes 101 evenly spaced values with both ends included. For Depth, -18 to 18, step 25
      // gives -18 + 36 * 25 / 100 = -9.
      const float raw = d.minimum + (d.maximum - d.minimum) * static_cast<float>(step) / 100.0f;
      if (!valid_raw_value(index, raw)) {
        continue;  // the last step may round a hair past the maximum
      }
      const std::wstring text = format_raw_value(index, raw);
      float parsed = kUntouched;
      // The tolerance below is half a hertz for texts in whole hertz, plus a millionth of the
      // value for float rounding, about 0.02 at 20000.
      ASSERT_TRUE(parse_raw_value(index, text, parsed)) << raw;
      // The coarsest host text has whole hertz.
      EXPECT_NEAR(parsed, raw, 0.5f + std::fabs(raw) * 1e-6f) << raw;
      // The stricter check for narrow ranges, where a tolerance of 0.5 says little: a balance runs
      // from 0 to 1. It depends on the grid of values, though. A value such as 99.97 shows as
      // "100.0 Hz", reads back as 100 and then shows as "100 Hz", so take care when changing the
      // number of steps.
      EXPECT_EQ(format_raw_value(index, parsed), text);
    }
  }
}

// A number is tried as the raw value and not as a label: "1" for Oversample is raw 1, whose label
// is "2x". With a "k" inside, "2k5" reads as 2.5 thousand. Units may be left out, and letter case
// and outer blanks do not matter.
TEST(ParseRawValue, ReadsNumbersUnitsAndNames) {
  const struct {
    P parameter;
    const wchar_t* text;
    float raw;
  } cases[] = {
      {P::Band1Freq, L"2k5", 2500.0f},
      {P::Band1Freq, L"2.5 kHz", 2500.0f},
      {P::Band1Freq, L"450hz", 450.0f},
      {P::Band1Freq, L"450", 450.0f},
      {P::Band1Freq, L"12k", 12000.0f},
      {P::Band1Freq, L"2K", 2000.0f},
      {P::Band1Freq, L"1e3", 1000.0f},
      {P::Band1Freq, L"  20 KHZ ", 20000.0f},
      {P::Band1Freq, L"99.5 Hz", 99.5f},
      {P::Band1Sens, L"+3 dB", 3.0f},
      {P::Band1Sens, L"-3db", -3.0f},
      {P::Trim, L"18", 18.0f},
      {P::Mix, L"50%", 50.0f},
      {P::StereoLink, L"50 %", 50.0f},
      {P::Depth, L"-18", -18.0f},
      {P::Depth, L".5", 0.5f},
      {P::LowCutQ, L"0.707", 0.707f},
      {P::Attack, L"Fast", 0.0f},
      {P::Attack, L"  SLOW\t", 10.0f},
      {P::Release, L"fast", 0.0f},
      {P::Attack, L"2.5", 2.5f},
      {P::Oversample, L"1", 1.0f},  // a plain number is the raw value
      {P::Oversample, L"2X", 1.0f},
      {P::SelectedBand, L"-1", -1.0f},
      {P::SelectedBand, L"none", -1.0f},
      {P::SelectedBand, L"band 3", 3.0f},
      {P::LowCutSlope, L" 24 db/oct ", 2.0f},
      {P::Bypass, L"ON", 1.0f},
      {P::HostBypass, L"off", 0.0f},
      {P::OfflineOversample, L"Same As Real-Time", 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)));
    float raw = kUntouched;
    ASSERT_TRUE(parse_raw_value(to_index(c.parameter), c.text, raw));
    // Exact equality: "0.707" must become the float nearest to 0.707, just as the compiler makes
    // it from the literal.
    EXPECT_EQ(raw, c.raw);
  }
}

// The unit is what follows the number on its line: a line feed ends it, whatever comes after.
TEST(ParseRawValue, TheUnitEndsAtALineFeed) {
  const struct {
    P parameter;
    const wchar_t* text;
    float raw;  // NaN: refused
  } cases[] = {
      {P::Band1Freq, L"450\nkHz", 450.0f},      // not 450 kHz
      {P::Band1Freq, L"450\r\nkHz", 450.0f},   // the carriage return before it is a blank
      {P::Band1Freq, L"2 kHz\n5 Hz", 2000.0f},  // the unit on the number's line counts
      {P::Band1Freq, L"2 kHz \t\nx", 2000.0f},
      {P::Band1Sens, L"-3\ndB\n%", -3.0f},
      {P::Depth, L"3\ndB", 3.0f},
      {P::Depth, L"4\n5", 4.0f},
      {P::Mix, L"50\n\n%", 50.0f},
      {P::Band1Freq, L"5 dB\nHz", kNaN},  // a wrong unit is not mended on the next line
      {P::Depth, L"3\rdB", kNaN},         // a carriage return alone does not end the line
      {P::Depth, L"3\vdB", kNaN},
  };
  for (const auto& c : cases) {
    // PrintToString writes line feeds and tabs as escapes, so the rows can be told apart in a
    // failure message.
    SCOPED_TRACE(::testing::Message() << title(to_index(c.parameter)) << " "
                                      << ::testing::PrintToString(std::wstring(c.text)));
    float raw = kUntouched;
    if (std::isnan(c.raw)) {
      EXPECT_FALSE(parse_raw_value(to_index(c.parameter), c.text, raw));
      EXPECT_EQ(raw, kUntouched);
    } else {
      ASSERT_TRUE(parse_raw_value(to_index(c.parameter), c.text, raw));
      EXPECT_EQ(raw, c.raw);
    }
  }
}

// LowCutQ refuses "0.7" although format_native_value shows 0.707 as just that. The short editor
// text is therefore not always a valid entry, while the host text "0.707" is.
TEST(ParseRawValue, RefusesAndLeavesTheValueAlone) {
  const struct {
    // A plain number instead of a ParameterIndex, so that the table can hold 57, which names no
    // parameter.
    unsigned long long index;
    const wchar_t* text;
  } cases[] = {
      {to_index(P::Band1Freq), L"5 db"},
      {to_index(P::Band1Freq), L"2k5hz"},  // only one "k" is rewritten; "hzk" is no unit
      {to_index(P::Band1Freq), L"k5"},
      {to_index(P::Band1Freq), L"19"},
      {to_index(P::Band1Freq), L"21k"},
      {to_index(P::Band1Sens), L"3 %"},
      {to_index(P::Band1Sens), L"13"},  // out of range: refused, not clamped
      {to_index(P::Band1Sens), L"+-3"},
      {to_index(P::Band1Sens), L"+ 3"},
      {to_index(P::Mix), L"50 dB"},
      {to_index(P::Depth), L"3 dB"},
      {to_index(P::Depth), L"abc"},
      {to_index(P::Depth), L"inf"},
      {to_index(P::Depth), L"nan"},
      {to_index(P::Depth), L"1e999"},
      {to_index(P::Depth), L"3,5"},
      {to_index(P::Depth), L""},
      {to_index(P::Depth), L" \t\r\n "},
      {to_index(P::LowCutQ), L"0.7"},
      {to_index(P::Oversample), L"1.5"},  // off the step grid
      {to_index(P::Oversample), L"8x"},
      {to_index(P::Bypass), L"0.5"},
      {to_index(P::Attack), L"faster"},
      {57, L"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index);
    float raw = kUntouched;
    EXPECT_FALSE(parse_raw_value(c.index, c.text, raw));
    EXPECT_EQ(raw, kUntouched);
  }
}

// Restores the process's C locale when it goes out of scope.
class LocaleGuard {
 public:
  // A null name only asks for the current locale. The returned string belongs to the C library and
  // a later setlocale may overwrite it, hence the copy in saved_.
  LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  // Runs on every way out of the test body, including the early return of GTEST_SKIP and of a
  // failed ASSERT.
  ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

 private:
  std::string saved_;
};

// A host may run under any C locale; the texts follow none.
TEST(ValueText, TextsIgnoreALocaleWithADecimalComma) {
  // Has to come before the first setlocale below, or it would save the changed locale.
  const LocaleGuard guard;
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German",
                           "French"}) {
    // setlocale returns null for a name that is not installed. A locale that is installed but has
    // no decimal comma stays set while the loop goes on; the guard undoes that too.
    if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
      comma = true;
      break;
    }
  }
  if (!comma) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  const auto depth = to_index(P::Depth);
  EXPECT_EQ(format_raw_value(depth, 4.5f), L"4.5");
  EXPECT_EQ(format_raw_value(to_index(P::Band1Freq), 1234.0f), L"1234 Hz");
  EXPECT_EQ(format_native_value(to_index(P::Band1Freq), 2500.0f, false), L"2k5");
  float raw = kUntouched;
  ASSERT_TRUE(parse_raw_value(depth, L"4.5", raw));
  EXPECT_EQ(raw, 4.5f);
  // The 4.5 parsed just before now serves as the preset: a refusal must leave it in place.
  EXPECT_FALSE(parse_raw_value(depth, L"4,5", raw));
  EXPECT_EQ(raw, 4.5f);
}

// Only the ends are trimmed, so two blanks inside a text stay two. Vertical tab and form feed are
// not blanks here, which agrees with the parser refusing "3\vdB".
TEST(Folded, TrimsTheFourBlanksAndLowerCases) {
  const struct {
    const wchar_t* text;
    const wchar_t* result;
  } cases[] = {
      {L"  Band 3\t\r\n", L"band 3"},
      {L"ON", L"on"},
      {L"\v2k\f", L"\v2k\f"},  // other white space stays
      {L"", L""},
      {L" \t\r\n", L""},
      {L"a  B", L"a  b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folded(c.text), c.result);
  }
}

}  // namespace
}  // namespace orq::qelm
