#pragma once
// Where the 1000 x 614 design lands in a window of any size. A window of the design's shape shows
// it edge to edge; a window of another shape (a host that ignored the size correction) shows it
// whole, as large as fits, centred, with the editor's background around it.
#include "editor/geometry.h"

namespace orq::qelm {

inline constexpr int kDesignWidth = 1000;
inline constexpr int kDesignHeight = 614;

struct DesignPlacement {
  int x = 0;  // the design's top-left corner in window pixels
  int y = 0;
  int width = 0;  // the design's size in window pixels
  int height = 0;

  // Window pixels per base unit.
  [[nodiscard]] float scale() const { return static_cast<float>(width) / kDesignWidth; }
  // A window pixel position in base units.
  [[nodiscard]] PointF toDesign(float px, float py) const {
    const float s = scale() > 0.0f ? scale() : 1.0f;
    return {(px - static_cast<float>(x)) / s, (py - static_cast<float>(y)) / s};
  }
  bool operator==(const DesignPlacement&) const = default;
};

// The design's height for a width: lround(width * 614 / 1000), the division in float.
long designHeightFor(long width);

// The placement in a window of the given size; empty for a size below one pixel.
DesignPlacement placeDesign(int windowWidth, int windowHeight);

}  // namespace orq::qelm
