#pragma once
// The plot's node handles, drawn once per look and quarter-pixel place and then laid on the plot
// as images: a handle is a stack of anti-aliased discs, rings and glows, which a software
// rasteriser draws slowly, while a dragged node moves every frame. A handle lands within an
// eighth of a device pixel of its exact place.
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/canvas.h"

namespace orq::qelm {

// Everything a handle's pixels depend on besides its place.
struct HandleLook {
  std::uint32_t color = 0;  // when on
  float radius = 0.0f;
  bool on = true;
  bool selected = false;  // a heavier rim
  bool focused = false;   // the focus ring around it

  bool operator==(const HandleLook&) const = default;
};

// Draws the handle's shapes centred at centre (base units).
void drawHandle(Canvas& c, const HandleLook& look, PointF centre);

class HandleSprites {
 public:
  explicit HandleSprites(CanvasFactory& factory) : factory_(factory) {}

  // Lays the handle centred at centre (base units) on c, whose transform is a uniform scale by
  // `scale` device pixels a unit; drawn as shapes when no image can be made.
  void draw(Canvas& c, const HandleLook& look, PointF centre, float scale);
  void clear() { sprites_.clear(); }
  [[nodiscard]] unsigned long renders() const { return renders_; }

 private:
  struct Sprite {
    HandleLook look;
    float scale = 0.0f;
    int phaseX = 0;  // quarter pixels
    int phaseY = 0;
    std::unique_ptr<Image> image;
    unsigned long lastUse = 0;
  };

  CanvasFactory& factory_;
  std::vector<Sprite> sprites_;
  unsigned long uses_ = 0;
  unsigned long renders_ = 0;
};

}  // namespace orq::qelm
