/*
 * Fits the fixed-shape design into a window: placeDesign fills the window when the shapes agree to
 * a pixel, and otherwise scales by the tighter side and centres the result.
 */
#include "editor/design_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orq::qelm {

long designHeightFor(long width) {
  return std::lround(static_cast<float>(width * kDesignHeight) / static_cast<float>(kDesignWidth));
}

DesignPlacement placeDesign(int windowWidth, int windowHeight) {
  if (windowWidth < 1 || windowHeight < 1) return {};
  // The design's own shape (within the pixel its height is rounded to) fills the window.
  if (std::labs(windowHeight - designHeightFor(windowWidth)) <= 1) {
    return {0, 0, windowWidth, windowHeight};
  }
  const double scale = std::min(static_cast<double>(windowWidth) / kDesignWidth,
                                static_cast<double>(windowHeight) / kDesignHeight);
  DesignPlacement p;
  // Rounding down keeps the width inside the window. A 1200 x 614 window gives scale 1, size 1000
  // x 614 and x = 100.
  p.width = std::clamp(static_cast<int>(std::floor(scale * kDesignWidth)), 1, windowWidth);
  p.height = std::clamp(static_cast<int>(designHeightFor(p.width)), 1, windowHeight);
  p.x = (windowWidth - p.width) / 2;
  p.y = (windowHeight - p.height) / 2;
  return p;
}

}  // namespace orq::qelm
