#pragma once
// Every colour the editor draws in (32-bit ARGB, alpha in the top byte, unless said otherwise):
// the accents, the colour roles that knobs and buttons are drawn in, and the editor's own colours.
#include <array>
#include <cstdint>

namespace orq::design::win {

using Argb = std::uint32_t;

inline constexpr Argb cyan = 0xFF00E1E9;
inline constexpr Argb amber = 0xFFFFC143;
inline constexpr Argb magenta = 0xFFE831A5;
inline constexpr Argb red = 0xFFFF4B4B;
inline constexpr Argb green = 0xFF4DDE82;

// The editor's own colours, by where they appear.
inline constexpr Argb background = 0xFFE5E7E6;  // the editor's background, also around a design that does not fill the window
inline constexpr Argb leftPanel = 0xFFE1E5E2;
inline constexpr Argb header = 0xFFEFF2F0;
inline constexpr Argb footer = 0xFFDFE4E1;
inline constexpr Argb tabStripLeft = 0xFFD5DCD8;
inline constexpr Argb tabStripRight = 0xFFE5EAE7;
inline constexpr Argb separatorLeft = 0xFFB3BBB8;
inline constexpr Argb separatorStrip = 0xFFB2BEB7;
inline constexpr Argb separatorFooter = 0xFFB0BBB5;
inline constexpr Argb makerName = 0xFF5F6864;
inline constexpr Argb ink = 0xFF363E3B;  // logo, list and drop-down texts
inline constexpr Argb plotTop = 0xFF9FB3B8;
inline constexpr Argb plotBottom = 0xFF89A1A9;
inline constexpr Argb gridLine = 0x1CFFFFFF;
inline constexpr Argb gridLabel = 0xFFF2F8F8;
inline constexpr Argb gridOverlay = 0x12FFFFFF;
inline constexpr Argb reductionLabel = 0xDC255B6B;
inline constexpr Argb plotEdge = 0x96FFFFFF;
inline constexpr Argb caption = 0xFF4C5950;  // knob captions
inline constexpr Argb valueText = 0xFF3B4840;  // knob values
inline constexpr Argb reductionSoftTop = 0xFF00CFDC;
inline constexpr Argb reductionSoftBottom = 0xFF00E6ED;
inline constexpr Argb reductionHardTop = 0xFFDF289C;
inline constexpr Argb reductionHardBottom = 0xFFEF3CAD;
inline constexpr Argb white = 0xFFFFFFFF;  // node curve, texts and marks on dark panels
inline constexpr Argb nodeOff = 0xFFAAB5AF;
inline constexpr Argb nodeRim = 0xFFFAFDFA;
inline constexpr Argb panelFill = 0xFFF7F9F8;
inline constexpr Argb panelOutline = 0xFFAEBBB4;
inline constexpr Argb muted = 0xFF5D6862;  // panel headings, tab labels, chevrons
inline constexpr Argb nodePanelFill = 0xFF303437;
inline constexpr Argb nodePanelOutline = 0xFF60686E;
inline constexpr Argb listFill = 0xFFF9FBF9;
inline constexpr Argb darkControlFill = 0xFF3E4449;  // lists and drop-down boxes on the node panel
inline constexpr Argb darkControlOutline = 0xFF798187;
inline constexpr Argb listHover = 0xFFDBEDE7;
inline constexpr Argb listHoverDark = 0xFF4F5B60;
inline constexpr Argb dropdownOutline = 0xFFBAC6BF;
inline constexpr Argb smallKnobTick = 0xFFE5E9E9;
inline constexpr Argb knobTick = 0xFF6F7772;
inline constexpr Argb knobGloss = 0x28FFFFFF;
inline constexpr Argb knobGlossEdge = 0x00FFFFFF;
inline constexpr Argb knobSheen = 0x4BFFFFFF;
inline constexpr Argb symbolOffDark = 0xFFB8C0C5;
inline constexpr Argb sidechainOn = 0xFF119B41;
inline constexpr Argb symbolOn = 0xFF007C84;
inline constexpr Argb symbolOff = 0xFF7B8980;
inline constexpr Argb sidechainTab = 0xFF188A3C;
inline constexpr Argb sidechainTabFill = 0xFFDDEDE0;
inline constexpr Argb tabFill = 0xFFE0EDE8;
inline constexpr Argb teal = 0xFF007B83;  // open tab label, the current entry of a list
inline constexpr Argb historyIcon = 0xFF71857B;  // undo and redo
inline constexpr Argb historyIconDisabled = 0x4B71857B;
inline constexpr Argb transparent = 0x00000000;

// The six node handles, low cut, bands 1 to 4, high cut.
inline constexpr std::array<Argb, 6> nodeColors{0xFF788680, cyan, magenta, amber, green, 0xFF788680};

// The text entry over a knob's value, as the window system's 0x00BBGGRR colours.
inline constexpr std::uint32_t textEntryInk = 0x3B3E36;
inline constexpr std::uint32_t textEntryInkDark = 0xFFFFFF;
inline constexpr std::uint32_t textEntryFill = 0xFAFBF9;
inline constexpr std::uint32_t textEntryFillDark = 0x373430;

// The drawing kit's buttons (body gradients per role, shadow, labels) and knobs (shadow, bezel,
// body stops, ring gradients per role, highlight, ticks, pointer).
inline constexpr Argb buttonAmberTop = 0xFF655022;
inline constexpr Argb buttonAmberBottom = 0xFF33270E;
inline constexpr Argb buttonMagentaTop = 0xFF64264D;
inline constexpr Argb buttonMagentaBottom = 0xFF331328;
inline constexpr Argb buttonRedTop = 0xFF642A2A;
inline constexpr Argb buttonRedBottom = 0xFF331515;
inline constexpr Argb buttonGreenTop = 0xFF24543A;
inline constexpr Argb buttonGreenBottom = 0xFF112B1C;
inline constexpr Argb buttonCyanTop = 0xFF20565B;
inline constexpr Argb buttonCyanBottom = 0xFF10292C;
inline constexpr Argb knobRingAmberStart = 0xFFFFCB52;
inline constexpr Argb knobRingAmberEnd = 0xFFDC9922;
inline constexpr Argb knobRingMagentaStart = 0xFFEA42B9;
inline constexpr Argb knobRingMagentaEnd = 0xFFD218A0;
inline constexpr Argb knobRingCyanStart = 0xFF00E9EF;
inline constexpr Argb knobRingCyanEnd = 0xFF00B1CB;
inline constexpr Argb buttonShadow = 0x64000000;
inline constexpr Argb buttonTop = 0xFF25292A;
inline constexpr Argb buttonBottom = 0xFF141718;
inline constexpr Argb buttonLabel = 0xFFCFD5D6;
inline constexpr Argb knobShadow = 0xAA000000;
inline constexpr Argb knobBezelStart = 0xFF1E2021;
inline constexpr Argb knobBezelEnd = 0xFF020303;
inline constexpr Argb knobBody0 = 0xFF252728;
inline constexpr Argb knobBody1 = 0xFF181A1B;
inline constexpr Argb knobBody2 = 0xFF080A0B;
inline constexpr Argb knobBody3 = 0xFF030404;
inline constexpr Argb knobHighlight = 0x26EAF0F0;
inline constexpr Argb knobMajorTick = 0xF5E5E9E9;
inline constexpr Argb knobMinorTick = 0xE0E5E9E9;
inline constexpr Argb pointerShadow = 0x78000000;
inline constexpr Argb pointer = 0xFFF5F6F4;

// The keyboard focus ring, on the light panels and on the dark node panel: a blue no control
// wears otherwise, so focus never looks like a control's on or open state.
inline constexpr Argb focusRing = 0xFF2F6FEB;
inline constexpr Argb focusRingDark = 0xFF8CB4FF;
// The mark beside the entry of an open list that holds the current value.
inline constexpr Argb currentEntry = teal;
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
