// Typed and host text: any text for any index through parse_raw_value, and through the
// controller's getParamValueByString for any id; any normalized value through
// getParamStringByValue.
//
// Input: the text, as 8-bit or 16-bit code units, followed by the index, the unit width and a
// normalized value (consumed from the end). Invariants: an accepted text gives a valid raw value
// whose host text parses again; a refused one leaves the output untouched; the controller answers
// exactly as the parser does on the text up to its terminator (at most 128 units); host text is
// always terminated within its 128 units.
#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"
#include "plugin/controller/controller.h"

namespace orq::qelm::fuzz {
namespace {

using namespace Steinberg;

constexpr float kUntouchedRaw = -12345.5f;
constexpr double kUntouchedNormalized = -7.25;

}  // namespace

void testOneInput(FuzzedDataProvider& input) {
  // 57 and above are invalid indices; the id may also be any 32-bit value.
  const auto index = input.ConsumeIntegralInRange<unsigned long long>(0, 63);
  const bool wide = input.ConsumeBool();
  const bool arbitraryId = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const auto otherId = input.ConsumeIntegral<std::uint32_t>();
  const double normalized = input.ConsumeBool() ? input.ConsumeProbability<double>()
                                                : input.ConsumeFloatingPoint<double>();
  std::u16string units;
  if (wide) {
    while (input.remaining_bytes() >= 2) units.push_back(input.ConsumeIntegral<char16_t>());
  } else {
    for (std::uint8_t byte : input.ConsumeRemainingBytes<std::uint8_t>()) units.push_back(byte);
  }
  const std::wstring text(units.begin(), units.end());

  // The parser.
  float raw = kUntouchedRaw;
  const bool parsed = parse_raw_value(index, text, raw);
  if (parsed) {
    FUZZ_CHECK(index < kParameterCount, "only known indices parse");
    FUZZ_CHECK(valid_raw_value(index, raw), "parsed text gives a valid raw value");
    const std::wstring hostText = format_raw_value(index, raw);
    FUZZ_CHECK(!hostText.empty(), "a valid value has host text");
    float again = kUntouchedRaw;
    FUZZ_CHECK(parse_raw_value(index, hostText, again), "host text parses again");
  } else {
    FUZZ_CHECK(raw == kUntouchedRaw, "refused text leaves the value untouched");
  }

  // The controller: the text up to its terminator, at most 128 units.
  Controller& c = componentForRun<Controller>("controller initializes");
  const Steinberg::Vst::ParamID id =
      arbitraryId ? otherId : static_cast<Steinberg::Vst::ParamID>(kParameterIdBase + index);
  const std::size_t expectedIndex = parameter_index_from_id(id);
  std::u16string terminated = units;
  terminated.push_back(u'\0');
  double fromController = kUntouchedNormalized;
  const Steinberg::tresult result = c.getParamValueByString(
      id, reinterpret_cast<Steinberg::Vst::TChar*>(terminated.data()), fromController);
  const std::u16string seen = units.substr(0, std::min(units.find(u'\0'), std::size_t{128}));
  float expectedRaw = 0.0f;
  double expectedNormalized = 0.0;
  const bool expected = expectedIndex != kNoParameter &&
                        parse_raw_value(expectedIndex, std::wstring(seen.begin(), seen.end()),
                                        expectedRaw) &&
                        raw_to_normalized(expectedIndex, expectedRaw, expectedNormalized);
  if (expected) {
    FUZZ_CHECK(result == Steinberg::kResultOk, "the controller accepts what the parser does");
    FUZZ_CHECK(fromController == expectedNormalized, "the controller gives the parser's value");
    FUZZ_CHECK(fromController >= 0.0 && fromController <= 1.0, "normalized values lie in [0, 1]");
  } else {
    FUZZ_CHECK(result == Steinberg::kResultFalse, "the controller refuses what the parser does");
    FUZZ_CHECK(fromController == kUntouchedNormalized, "refused text leaves the value untouched");
  }

  // Host text of any normalized value.
  Steinberg::Vst::String128 out;
  std::fill(std::begin(out), std::end(out), static_cast<Steinberg::Vst::TChar>(u'#'));
  const Steinberg::tresult formatted = c.getParamStringByValue(id, normalized, out);
  float mapped = 0.0f;
  const bool maps = expectedIndex != kNoParameter &&
                    normalized_to_raw(expectedIndex, normalized, mapped);
  FUZZ_CHECK(formatted == (maps ? Steinberg::kResultOk : Steinberg::kInvalidArgument),
             "host text is given exactly for values that map");
  if (maps) {
    FUZZ_CHECK(std::find(std::begin(out), std::end(out), 0) != std::end(out),
               "host text is terminated within 128 units");
  }
}

}  // namespace orq::qelm::fuzz
