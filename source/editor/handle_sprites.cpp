/*
 * Paints node handles as stacked shapes and reuses the painted images. A request is rounded to a
 * quarter pixel and matched on look, scale and phase; a miss renders a new image at the origin
 * through the same shape code that serves as the fallback. The image is then laid at a whole-pixel
 * offset, since the phase is already in it.
 */
#include "editor/handle_sprites.h"

#include <algorithm>
#include <cmath>

#include "editor/design/palette.h"
#include "editor/editor_drawing.h"
#include "editor/overlay_look.h"

namespace orq::qelm {

namespace dw = design::win;

namespace {

// Enough sprites for every handle at every quarter-pixel phase of one look, and a few looks more.
constexpr std::size_t kMostSprites = 6 * 16 + 32;

}  // namespace

void drawHandle(Canvas& c, const HandleLook& look, PointF p) {
  const float r = look.radius;
  if (look.on) {
    const std::uint32_t glowAlpha[] = {0x0F, 0x0D, 0x0B, 0x09};
    const float glowRadius[] = {4.8f, 3.6f, 2.4f, 1.2f};
    // The discs overlap, so their faint alphas build up towards the handle's edge.
    for (int k = 0; k < 4; ++k) disc(c, p, r + glowRadius[k], dw::withAlpha(look.color, glowAlpha[k]));
    disc(c, p, r, look.color);
  } else {
    disc(c, p, r, dw::nodeOff);
  }
  c.strokeEllipse({p.x - r, p.y - r, 2 * r, 2 * r},
                  Stroke::solid(dw::nodeRim, look.selected ? 2.1f : 1.6f));
  if (look.focused) ring(c, p, r + 4.0f, dw::focusRing, 2.0f);
}

void HandleSprites::draw(Canvas& c, const HandleLook& look, PointF centre, float scale) {
  // The negated test also catches a NaN scale.
  if (!(scale > 0.0f) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
      std::fabs(centre.x) > 1e5f || std::fabs(centre.y) > 1e5f) {
    drawHandle(c, look, centre);
    return;
  }
  // The centre on the device to a quarter pixel: a whole pixel and a phase.
  const auto quarters = [&](float v) { return std::round(v * scale * 4.0f) / 4.0f; };
  const float qx = quarters(centre.x);
  const float qy = quarters(centre.y);
  // With x 10.3 and scale 1.5, 15.45 rounds to 15.5: pixel 15, phase 2. Flooring keeps phases in 0
  // to 3 for negative places too: -0.25 gives pixel -1, phase 3.
  const auto wholeX = static_cast<long>(std::floor(qx));
  const auto wholeY = static_cast<long>(std::floor(qy));
  const int phaseX = static_cast<int>(4.0f * (qx - std::floor(qx)));
  const int phaseY = static_cast<int>(4.0f * (qy - std::floor(qy)));
  // Room for the largest handle with its glow and focus ring, and anti-aliasing.
  const int half = static_cast<int>(std::ceil(kHandleReach * scale)) + 1;
  const int size = 2 * half + 1;

  auto found = std::find_if(sprites_.begin(), sprites_.end(), [&](const Sprite& s) {
    return s.look == look && s.scale == scale && s.phaseX == phaseX && s.phaseY == phaseY;
  });
  if (found == sprites_.end()) {
    // When full, the least recently used sprite makes room.
    if (sprites_.size() >= kMostSprites) {
      sprites_.erase(std::min_element(sprites_.begin(), sprites_.end(),
                                      [](const Sprite& a, const Sprite& b) { return a.lastUse < b.lastUse; }));
    }
    Sprite made{look, scale, phaseX, phaseY, factory_.createImage(size, size), 0};
    if (!made.image) {
      drawHandle(c, look, centre);
      return;
    }
    if (const std::unique_ptr<Canvas> canvas = factory_.canvasOn(*made.image)) {
      // Translating before scaling keeps the phase in device pixels.
      canvas->translate(static_cast<float>(half) + 0.25f * static_cast<float>(phaseX),
                        static_cast<float>(half) + 0.25f * static_cast<float>(phaseY));
      canvas->scale(scale, scale);
      drawHandle(*canvas, look, {0.0f, 0.0f});
    }
    ++renders_;
    sprites_.push_back(std::move(made));
    // Adding to the vector may move its elements, so the iterator is taken afresh.
    found = sprites_.end() - 1;
  }
  found->lastUse = ++uses_;
  // Dividing by the scale cancels the canvas's own, so sprite pixels land one to one on device
  // pixels.
  const float extent = static_cast<float>(size) / scale;
  c.drawImage(*found->image, {static_cast<float>(wholeX - half) / scale,
                              static_cast<float>(wholeY - half) / scale, extent, extent});
}

}  // namespace orq::qelm
