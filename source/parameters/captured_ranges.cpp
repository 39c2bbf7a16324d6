/*
 * Builds at compile time a table of ranges in parameter order and a smaller table of constants for
 * the logarithmic parameters, both keyed by characterization id. Apart from the host bypass, a
 * range is marked logarithmic exactly when its id has an entry in the smaller table, so the two
 * agree by construction. Lookups return pointers into these static tables. The callbacks read
 * their constants through a context pointer and keep no state.
 */
#include "parameters/captured_ranges.h"

#include <array>
#include <bit>
#include <cmath>

#include "parameters/parameter_table_data.h"

namespace orq::qelm {
namespace {

// Parallel to the descriptor table.
constexpr std::array<std::uint32_t, kParameterCount> kCharacterizationIds{
    0x42140DD5, 0x53516C9A, 0x297F5A6A, 0x003339A3, 0x05B0CAC3, 0x225AD541, 0x0D6568E5, 0x2C1EEE48,
    0x41012807, 0x10BC3B84, 0x6BE50A2C, 0x52976EDD, 0x54300057, 0x529A9208, 0x10BCAFE3, 0x544C477C,
    0x5452009B, 0x6BE50DED, 0x68746F58, 0x544F6AA7, 0x10BD2442, 0x5601201B, 0x5606D93A, 0x6BE511AE,
    0x7CB8DE59, 0x56044346, 0x10BD98A1, 0x57B5F8BA, 0x57BBB1D9, 0x6BE5156F, 0x10FD4D5A, 0x57B91BE5,
    0x10BE0D00, 0x596AD159, 0x59708A78, 0x6BE51930, 0x2541BC5B, 0x596DF484, 0x10BE815F, 0x6BE51CF1,
    0x5B1FA9F8, 0x39862B5C, 0x5B22CD23, 0x737ECCCB, 0x737E4322, 0x73822AB4, 0x051791DB, 0x0E314709,
    0x1787C37E, 0x20A178AC, 0x0001A65C, 0x00367422, 0x05B0BBB8, 0x2E186CE8, 0x1205B7CA, 0x4F2F5AB8,
    0x62797073,
};

// Ids are matched by position alone, so a parameter inserted in the enum needs its id at the same
// place in the array; initializers missing at the end would become 0 without an error.
constexpr std::uint32_t id_of(ParameterIndex parameter) {
  return kCharacterizationIds[to_index(parameter)];
}

// A bit pattern fixes the exact float, with no rounding from decimal text.
constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr float kBase = from_bits(0x402DF854);  // e

// Both directions share log_minimum, but their structs order the members differently, and swapped
// floats would still compile.
constexpr PowerPayload power_payload(std::uint32_t id, float log_span, float log_minimum,
                                     float inverse_log_span) {
  return {id, {1.0f, log_span, log_minimum, kBase}, {log_minimum, inverse_log_span, 1.0f}};
}

// ln(maximum / minimum), ln(minimum) and 1 / ln(maximum / minimum) of the three logarithmic ranges.
constexpr PowerPayload frequency(ParameterIndex parameter) {
  return power_payload(id_of(parameter), from_bits(0x40DD0C54), from_bits(0x403FBA14),
                       from_bits(0x3E143D3C));
}
constexpr PowerPayload band_q(ParameterIndex parameter) {
  return power_payload(id_of(parameter), from_bits(0x40935D8E), from_bits(0xC0135D8E),
                       from_bits(0x3E5E5BD8));
}
constexpr PowerPayload cut_q(ParameterIndex parameter) {
  return power_payload(id_of(parameter), from_bits(0x40298E4A), from_bits(0xBEB185E3),
                       from_bits(0x3EC14205));
}

using P = ParameterIndex;
// The order is free, as entries are found by id.
constexpr std::array<PowerPayload, 12> kPowerPayloads{
    cut_q(P::LowCutQ),      frequency(P::LowCutFreq), frequency(P::Band1Freq),
    band_q(P::Band1Q),      frequency(P::Band2Freq),  band_q(P::Band2Q),
    frequency(P::Band3Freq), band_q(P::Band3Q),       frequency(P::Band4Freq),
    band_q(P::Band4Q),      cut_q(P::HighCutQ),       frequency(P::HighCutFreq),
};

constexpr bool has_power_payload(std::uint32_t id) {
  for (const PowerPayload& payload : kPowerPayloads) {
    if (payload.id == id) {
      return true;
    }
  }
  return false;
}

constexpr CapturedParameterRange captured_range(std::size_t index) {
  const ParameterDescriptor& descriptor = detail::kDescriptorTable[index];
  const std::uint32_t id = kCharacterizationIds[index];
  const auto flags = static_cast<std::uint32_t>(descriptor.flags);
  if (index == to_index(ParameterIndex::HostBypass)) {
    // kUnmappedRange makes make_bound_captured_range refuse this record, so its zero bounds are
    // not bound as a range.
    return {id, flags, kUnmappedRange, 0.0f, 0.0f, 0.0f, 1.0f, 0,
            kUnmappedCallback, kUnmappedCallback, kUnmappedCallback};
  }
  // One flag picks both directions, so a power map is never paired with a linear inverse. Adding a
  // payload entry is enough to switch a parameter to the logarithmic maps.
  const bool logarithmic = has_power_payload(id);
  return {id,
          flags,
          kOrdinaryRange,
          descriptor.minimum,
          descriptor.maximum,
          descriptor.step,
          1.0f,
          0,
          logarithmic ? kForwardPowerMap : kLinearMap,
          logarithmic ? kInversePowerMap : kLinearMap,
          0};
}

constexpr std::array<CapturedParameterRange, kParameterCount> make_captured_ranges() {
  std::array<CapturedParameterRange, kParameterCount> ranges{};
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    ranges[index] = captured_range(index);
  }
  return ranges;
}

constexpr std::array<CapturedParameterRange, kParameterCount> kCapturedRanges =
    make_captured_ranges();

}  // namespace

// No id in the table is 0, so the fallback value finds nothing in either lookup.
std::uint32_t characterization_id(std::size_t index) noexcept {
  return index < kParameterCount ? kCharacterizationIds[index] : 0;
}

const CapturedParameterRange* find_captured_parameter_range(std::uint32_t id) noexcept {
  // 57 contiguous records: a scan is as quick as any keyed lookup at this size.
  for (const CapturedParameterRange& range : kCapturedRanges) {
    // The first match wins, so ids must be distinct for a later record to be reachable.
    if (range.id == id) {
      return &range;
    }
  }
  return nullptr;
}

const PowerPayload* find_power_payload(std::uint32_t id) noexcept {
  for (const PowerPayload& payload : kPowerPayloads) {
    if (payload.id == id) {
      return &payload;
    }
  }
  return nullptr;
}

// The context is cast unchecked: it must point to the forward member of a payload, not to the
// payload itself or its inverse member. raw is written only on success.
bool forward_power_callback(const void* context, float /*minimum*/, float /*maximum*/,
                            float normalized, float& raw) noexcept {
  if (context == nullptr) {
    return false;
  }
  const auto& constants = *static_cast<const ForwardPowerConstants*>(context);
  if (!std::isfinite(normalized) || !std::isfinite(constants.exponent) ||
      !std::isfinite(constants.log_span) || !std::isfinite(constants.log_minimum) ||
      !std::isfinite(constants.base)) {
    return false;
  }
  // With exponent 1, position 0 gives the minimum and 1 the maximum. On a range of 1 to 100, 0.5
  // gives e^(0.5 * 4.605 + 0) = 10, the geometric middle. A negative position with a fractional
  // exponent gives NaN, which the test below turns into a failure.
  const float shaped = std::pow(normalized, constants.exponent);
  const float result = std::pow(constants.base, shaped * constants.log_span + constants.log_minimum);
  if (!std::isfinite(result)) {
    return false;
  }
  raw = result;
  return true;
}

bool inverse_power_callback(const void* context, float /*minimum*/, float /*maximum*/, float raw,
                            float& normalized) noexcept {
  if (context == nullptr) {
    return false;
  }
  const auto& constants = *static_cast<const InversePowerConstants*>(context);
  if (!std::isfinite(raw) || !(raw > 0.0f) || !std::isfinite(constants.log_minimum) ||
      !std::isfinite(constants.inverse_log_span) || !std::isfinite(constants.exponent)) {
    return false;
  }
  // On a range of 1 to 100, raw 10 gives (2.303 - 0) * 0.217 = 0.5. Nothing is clamped: with
  // exponent 1, a raw value below the minimum comes out negative.
  const float result = std::pow((std::log(raw) - constants.log_minimum) * constants.inverse_log_span,
                                constants.exponent);
  if (!std::isfinite(result)) {
    return false;
  }
  normalized = result;
  return true;
}

}  // namespace orq::qelm
