/*
 * Stateless size arithmetic: one function accepts or refuses a window size, the other two write a
 * rectangle 500 to 4000 wide.
 */
#include "editor/linux/view_sizing.h"

#include <cmath>

#include "editor/design_placement.h"

namespace orq::qelm {

bool acceptsViewSize(long long width, long long height) {
  if (width < 1 || height < 1 || width > kLargestWindowSide || height > kLargestWindowSide) {
    return false;
  }
  // Both sides are 1 to 4096 here, so the casts lose nothing.
  const DesignPlacement fitted = placeDesign(static_cast<int>(width), static_cast<int>(height));
  return fitted.width >= kSmallestDesignWidth && fitted.width <= kLargestDesignWidth;
}

void constrainViewSize(Steinberg::ViewRect& rect) {
  // Widened before subtracting, so far-apart edges cannot overflow; an inverted rectangle gives a
  // negative width and ends at 500.
  const long long requested = static_cast<long long>(rect.right) - rect.left;
  const long width = static_cast<long>(requested < kSmallestDesignWidth  ? kSmallestDesignWidth
                                       : requested > kLargestDesignWidth ? kLargestDesignWidth
                                                                         : requested);
  rect.right = static_cast<Steinberg::int32>(rect.left + width);
  rect.bottom = static_cast<Steinberg::int32>(rect.top + designHeightFor(width));
}

bool viewSizeForScale(float factor, Steinberg::ViewRect& rect) {
  // NaN would slip through both range comparisons, hence the finite test; refusal leaves rect
  // untouched.
  if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f) return false;
  // A factor of 1.5 gives 1500 by 921.
  rect = Steinberg::ViewRect(0, 0, static_cast<Steinberg::int32>(std::lround(1000.0f * factor)),
                             static_cast<Steinberg::int32>(std::lround(614.0f * factor)));
  return true;
}

}  // namespace orq::qelm
