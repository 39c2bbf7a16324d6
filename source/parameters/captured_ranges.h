#pragma once
// The captured normalized range of every parameter, found by its characterization id, and the
// constants of the logarithmic maps used by the frequency and Q parameters.
#include <cstddef>
#include <cstdint>

namespace orq::qelm {

// Values of CapturedParameterRange::forward and ::inverse.
inline constexpr std::uint32_t kLinearMap = 0;
inline constexpr std::uint32_t kForwardPowerMap = 1;
inline constexpr std::uint32_t kInversePowerMap = 2;
// kind, forward, inverse and display of a record that maps nothing ("Host Bypass").
inline constexpr std::uint32_t kOrdinaryRange = 1;
inline constexpr std::uint32_t kUnmappedRange = 0;
inline constexpr std::uint32_t kUnmappedCallback = 3;

struct CapturedParameterRange {
  std::uint32_t id;  // characterization id
  std::uint32_t flags;
  std::uint32_t kind;
  float minimum;
  float maximum;
  float step;
  float skew;
  std::uint32_t symmetric;
  std::uint32_t forward;
  std::uint32_t inverse;
  std::uint32_t display;
};

// Context of forward_power_callback: raw = base ^ (normalized ^ exponent * log_span + log_minimum).
struct ForwardPowerConstants {
  float exponent;
  float log_span;
  float log_minimum;
  float base;
};

// Context of inverse_power_callback: normalized = ((ln raw - log_minimum) * inverse_log_span) ^ exponent.
struct InversePowerConstants {
  float log_minimum;
  float inverse_log_span;
  float exponent;
};

struct PowerPayload {
  std::uint32_t id;  // characterization id
  ForwardPowerConstants forward;
  InversePowerConstants inverse;
};

// The characterization id of index; 0 for an index above 56.
[[nodiscard]] std::uint32_t characterization_id(std::size_t index) noexcept;

// The record with that characterization id, or null.
[[nodiscard]] const CapturedParameterRange* find_captured_parameter_range(std::uint32_t id) noexcept;
// The logarithmic constants of that characterization id, or null.
[[nodiscard]] const PowerPayload* find_power_payload(std::uint32_t id) noexcept;

// Both callbacks take a pointer to their constants as context and fail on any non-finite input
// or result. The inverse one also needs a positive value; it ignores minimum and maximum, as the
// forward one does.
bool forward_power_callback(const void* context, float minimum, float maximum, float normalized,
                            float& raw) noexcept;
bool inverse_power_callback(const void* context, float minimum, float maximum, float raw,
                            float& normalized) noexcept;

}  // namespace orq::qelm
