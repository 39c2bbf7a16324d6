#pragma once
// The editor's accent colours (32-bit ARGB, alpha in the top byte) and the colour roles that
// knobs and buttons are drawn in.
#include <cstdint>

namespace orq::design::win {

using Argb = std::uint32_t;

inline constexpr Argb cyan = 0xFF00E1E9;
inline constexpr Argb amber = 0xFFFFC143;
inline constexpr Argb magenta = 0xFFE831A5;
inline constexpr Argb red = 0xFFFF4B4B;
inline constexpr Argb green = 0xFF4DDE82;

// The keyboard focus ring, on the light panels and on the dark node panel: a blue no control
// wears otherwise, so focus never looks like a control's on or open state.
inline constexpr Argb focusRing = 0xFF2F6FEB;
inline constexpr Argb focusRingDark = 0xFF8CB4FF;
// The mark beside the entry of an open list that holds the current value.
inline constexpr Argb currentEntry = 0xFF007B83;
inline constexpr Argb currentEntryDark = 0xFF00E1E9;

enum class ColorRole : std::int32_t { Cyan = 0, Amber = 1, Magenta = 2, Red = 3, Green = 4 };

// The palette colour of a role; unknown roles are cyan.
constexpr Argb roleColor(ColorRole role) {
  switch (role) {
    case ColorRole::Amber:
      return amber;
    case ColorRole::Magenta:
      return magenta;
    case ColorRole::Red:
      return red;
    case ColorRole::Green:
      return green;
    case ColorRole::Cyan:
      break;
  }
  return cyan;
}

// The colour with its alpha replaced.
constexpr Argb withAlpha(Argb color, std::uint32_t alpha) {
  return (color & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}

}  // namespace orq::design::win
