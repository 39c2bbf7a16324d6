#pragma once
// A captured range bound for use (NormalizedRange) and the forward mapping from a normalized value
// to a raw value on that range, with its status codes.
#include <cstdint>

namespace orq::qelm {

// Maps a normalized value in [0, 1] on minimum...maximum to a raw value; false on failure.
using NormalizedCallback = bool (*)(const void* context, float minimum, float maximum,
                                    float normalized, float& raw);

struct NormalizedRange {
  float minimum = 0.0f;
  float maximum = 0.0f;
  float step = 0.0f;
  float skew = 1.0f;
  bool symmetric = false;
  bool uses_callback = false;
  NormalizedCallback callback = nullptr;
  const void* context = nullptr;
  // A display mapping, applied to the final raw value; no captured range asks for one.
  bool uses_display_callback = false;
  NormalizedCallback display_callback = nullptr;
  const void* display_context = nullptr;
};

enum class MappingStatus : int {
  Ok = 0,
  InputNotFinite = 1,
  RangeInvalid = 2,  // a bound or the step not finite, or the skew not positive and finite
  CallbackMissing = 3,
  DisplayCallbackMissing = 4,
  CallbackFailed = 5,
  ResultNotFinite = 6,
};

// Binds the captured range of a characterization id: false for an unknown id, a range that maps
// nothing, or a logarithmic range without constants. out is untouched on failure.
[[nodiscard]] bool make_bound_captured_range(std::uint32_t id, NormalizedRange& out) noexcept;

// The continuous position of normalized (clamped to [0, 1]) on the range, before stepping.
[[nodiscard]] MappingStatus convert_from_normalized(const NormalizedRange& range, float normalized,
                                                    float& out) noexcept;

// convert_from_normalized, then the nearest step (halves up) and the bounds.
[[nodiscard]] MappingStatus map_normalized_to_display_raw(const NormalizedRange& range,
                                                          float normalized, float& out) noexcept;

}  // namespace orq::qelm
