/*
 * Keeps the choice texts in constant arrays and selects one by parameter index. The returned span
 * views static storage, so it stays valid for the whole run and no text is copied. An entry's
 * position is its raw value, so reordering an array changes which text a value shows.
 */
#include "parameters/choice_text.h"

#include <array>

#include "parameters/parameter_table.h"

namespace orq::qelm {
namespace {

using namespace std::string_view_literals;

constexpr std::array kToggle{L"off"sv, L"on"sv};
constexpr std::array kHostToggle{L"Off"sv, L"On"sv};
constexpr std::array kDetectionMode{L"soft"sv, L"hard"sv};
constexpr std::array kCutSlope{L"6 dB/oct"sv, L"12 dB/oct"sv, L"24 dB/oct"sv, L"48 dB/oct"sv};
// Raw 1 reads "bell", for example, and raw 4 "band reject".
constexpr std::array kBandMode{L"low shelf"sv,  L"bell"sv,        L"band shelf"sv,
                               L"high shelf"sv, L"band reject"sv, L"tilt"sv};
constexpr std::array kStereoMode{L"left | right"sv, L"mid | side"sv};
constexpr std::array kOversample{L"1x"sv, L"2x"sv, L"4x"sv};
// The extra last entry, raw 3 here and raw 4 in kOfflineResolution, does not exist in the
// real-time tables, so the tables cannot be shared.
constexpr std::array kOfflineOversample{L"1x"sv, L"2x"sv, L"4x"sv, L"same as real-time"sv};
constexpr std::array kResolution{L"eco"sv, L"normal"sv, L"high"sv, L"ultra"sv};
constexpr std::array kOfflineResolution{L"eco"sv, L"normal"sv, L"high"sv, L"ultra"sv,
                                        L"same as real-time"sv};

}  // namespace

std::span<const std::wstring_view> choice_text(std::size_t index) noexcept {
  // Tested before the cast, so the switch sees only indices inside the parameter table.
  if (index >= kParameterCount) {
    return {};
  }
  using P = ParameterIndex;
  switch (static_cast<P>(index)) {
    case P::BandSoloOn:
    case P::SidechainSoloOn:
    case P::LowCutOn:
    case P::Band1On:
    case P::Band2On:
    case P::Band3On:
    case P::Band4On:
    case P::HighCutOn:
    case P::Delta:
    case P::Bypass:
    case P::Sidechain:
      return kToggle;
    case P::HostBypass:
      return kHostToggle;
    case P::Mode:
      return kDetectionMode;
    case P::LowCutSlope:
    case P::HighCutSlope:
      return kCutSlope;
    case P::Band1Mode:
    case P::Band2Mode:
    case P::Band3Mode:
    case P::Band4Mode:
      return kBandMode;
    case P::StereoMode:
      return kStereoMode;
    case P::OfflineOversample:
      return kOfflineOversample;
    case P::OfflineResolution:
      return kOfflineResolution;
    case P::Oversample:
      return kOversample;
    case P::Resolution:
      return kResolution;
    // A caller must test the size before indexing, since reading an element of an empty span is
    // undefined.
    default:
      return {};
  }
}

}  // namespace orq::qelm
