#pragma once
// The view's size rules, free of any window system: the sizes the design is shown at, the
// correction offered to a host that asks for another size, and the size for a content scale.
// Sizes are in window pixels (physical pixels on X11).
#include "pluginterfaces/gui/iplugview.h"

namespace orq::qelm {

// The widths the design is shown at.
inline constexpr int kSmallestDesignWidth = 500;
inline constexpr int kLargestDesignWidth = 4000;
// Sides a window may have; nothing larger is drawn.
inline constexpr long long kLargestWindowSide = 4096;

// Whether a window of this size shows the design at a width it is drawn at (any shape: the
// design is fitted into it).
[[nodiscard]] bool acceptsViewSize(long long width, long long height);

// The width clamped to the drawn widths and the height of the design's shape for it; left and
// top stay.
void constrainViewSize(Steinberg::ViewRect& rect);

// The rectangle for a content scale factor, or false for a factor outside 0.5...4 or not finite.
[[nodiscard]] bool viewSizeForScale(float factor, Steinberg::ViewRect& rect);

}  // namespace orq::qelm
