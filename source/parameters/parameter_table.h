#pragma once
// The constant table of the plug-in's 57 parameters, the factory values and the one validity test
// that every store applies before it keeps a raw value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orq::qelm {

inline constexpr std::size_t kParameterCount = 57;
// Fields that hold a parameter index use this value for "no parameter".
inline constexpr std::size_t kNoParameter = kParameterCount;
// Toward the host a parameter's id is always this base plus its index.
inline constexpr std::uint32_t kParameterIdBase = 1000;
// The VST 3 id for "no parameter", carried by the invalid descriptor.
inline constexpr std::uint32_t kInvalidParameterId = 0xFFFFFFFFu;

// VST 3 parameter flags as the descriptors carry them.
inline constexpr std::int32_t kParameterCanAutomate = 1;
inline constexpr std::int32_t kParameterIsReadOnly = 2;
inline constexpr std::int32_t kParameterIsBypass = 0x10000;

// The raw values of all parameters in index order: the whole persistent state.
using RawState = std::array<float, kParameterCount>;

enum class ParameterIndex : std::size_t {
  BandSoloOn = 0,
  SelectedBand,
  SidechainSoloOn,
  Mode,
  Depth,
  Sharpness,
  Selectivity,
  Attack,
  Release,
  LowCutOn,
  LowCutQ,
  LowCutFreq,
  LowCutBalance,
  LowCutSlope,
  Band1On,
  Band1Freq,
  Band1Sens,
  Band1Q,
  Band1Balance,
  Band1Mode,
  Band2On,
  Band2Freq,
  Band2Sens,
  Band2Q,
  Band2Balance,
  Band2Mode,
  Band3On,
  Band3Freq,
  Band3Sens,
  Band3Q,
  Band3Balance,
  Band3Mode,
  Band4On,
  Band4Freq,
  Band4Sens,
  Band4Q,
  Band4Balance,
  Band4Mode,
  HighCutOn,
  HighCutQ,
  HighCutFreq,
  HighCutBalance,
  HighCutSlope,
  StereoMode,
  StereoLink,
  StereoBalance,
  OfflineOversample,
  OfflineResolution,
  Oversample,
  Resolution,
  Mix,
  Trim,
  Delta,
  Bypass,
  Sidechain,
  InputTrim,
  HostBypass,
};
static_assert(static_cast<std::size_t>(ParameterIndex::HostBypass) + 1 == kParameterCount);

[[nodiscard]] constexpr std::size_t to_index(ParameterIndex parameter) noexcept {
  return static_cast<std::size_t>(parameter);
}
// The parameter at a table index; any index at or past kParameterCount stays unknown.
[[nodiscard]] constexpr ParameterIndex to_parameter(std::size_t index) noexcept {
  return static_cast<ParameterIndex>(index < kParameterCount ? index : kNoParameter);
}
// The ParameterIndex value for "no parameter".
inline constexpr ParameterIndex kNoParameterIndex = static_cast<ParameterIndex>(kNoParameter);
// Whether parameter names one of the table's parameters.
[[nodiscard]] constexpr bool is_known(ParameterIndex parameter) noexcept {
  return to_index(parameter) < kParameterCount;
}

struct ParameterDescriptor {
  std::uint32_t id;        // VST 3 parameter id
  const char* title;       // ASCII, shown by the host
  const char* units;       // ASCII, empty where there is none
  std::int32_t stepCount;  // 0 continuous, n for n + 1 discrete values
  std::int32_t flags;      // kParameterCanAutomate, kParameterIsBypass, kParameterIsReadOnly
  float minimum;
  float maximum;
  float step;  // 1 for integral parameters, 0 for continuous ones
  float defaultRaw;
  float defaultNormalized;
};

// Integral parameters (step 1) as a mask over the indices.
inline constexpr std::uint64_t kIntegralParameterMask = 0x0173CC618618620FULL;

// The 57 descriptors, contiguous and in index order.
[[nodiscard]] std::span<const ParameterDescriptor, kParameterCount> parameter_descriptors() noexcept;
// The descriptor of index, or the invalid descriptor (id kInvalidParameterId, empty texts, zeros).
[[nodiscard]] const ParameterDescriptor& parameter_descriptor(std::size_t index) noexcept;
[[nodiscard]] inline const ParameterDescriptor& parameter_descriptor(ParameterIndex parameter) noexcept {
  return parameter_descriptor(to_index(parameter));
}
// The index of a host parameter id, or kNoParameter for any id outside 1000...1056.
[[nodiscard]] std::size_t parameter_index_from_id(std::uint32_t id) noexcept;

[[nodiscard]] RawState factory_raw_state() noexcept;
[[nodiscard]] bool is_integral_parameter(std::size_t index) noexcept;

// Whether value may be stored as the raw value of index: a known index, a finite value within the
// inclusive bounds, and for integral parameters a whole number of steps above the minimum.
[[nodiscard]] bool valid_raw_value(std::size_t index, float value) noexcept;
[[nodiscard]] bool valid_raw_state(const RawState& state) noexcept;

}  // namespace orq::qelm
