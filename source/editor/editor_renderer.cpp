/*
 * Draws the editor in layers and joins them into one window-sized image, redoing as little as it
 * can. render() builds the background for a new size, refreshes the overlay when the look may have
 * changed, then has composeFrame() write the frame. The scene layer holds the overlay already
 * blended over the background, so a frame can copy it and add the moving reduction area between
 * the two. refreshOverlay() compares the look last drawn with the current one and redraws the
 * regions that differ. Those regions wait in sceneChanges_ until a frame is completed.
 */
#include "editor/editor_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "editor/design/drawing_kit.h"
#include "editor/display_mapping.h"
#include "editor/editor_bridge.h"
#include "editor/editor_drawing.h"
#include "editor/editor_model.h"
#include "editor/pixel_layers.h"

namespace orq::qelm {

namespace dw = design::win;

namespace {

void line(Canvas& c, PointF from, PointF to, std::uint32_t color, float width) {
  c.line(from, to, Stroke::solid(color, width));
}

// The maker's monogram: five round-capped strokes in a box of about 60 x 26.
void drawMonogram(Canvas& c) {
  // The saved state comes back at the end of the function; without it the shift and scaling would
  // also apply to the texts drawn next.
  const Canvas::Saved saved(c);
  c.translate(22, 15);
  // The box of 60 x 26 shrinks to 39 x about 17 base units.
  c.scale(0.65f, 0.65625f);
  dw::roundLine(c, {2, 24}, {12, 2}, dw::cyan, 3.3f);
  dw::roundLine(c, {12, 2}, {22, 24}, dw::cyan, 3.3f);
  dw::roundLine(c, {28, 24}, {28, 2}, dw::amber, 3.3f);
  dw::roundLine(c, {28, 13}, {38, 13}, dw::amber, 3.3f);
  Path r;
  r.moveTo({44, 24});
  r.lineTo({44, 2});
  r.bezierTo({62, 2}, {62, 14}, {46, 14});
  r.lineTo({58, 24});
  c.strokePath(r, Stroke::round(dw::magenta, 3.3f));
}

// The word "plyvo" in the bold face followed by "(i)" in the light face, from x = 22.
void drawLogo(Canvas& c) {
  // Both words are first laid out at the origin just to measure them, because the ink of a glyph
  // need not begin at its origin. Subtracting the left bound puts the ink where it is wanted: with
  // b1.x = 1.5 and a width of 70, the word is placed at 20.5, its ink runs from 22 to 92, and the
  // ink of the suffix begins at 94.5.
  Path word;
  word.text(L"plyvo", {0, 0}, 27, FontWeight::Bold);
  Path suffix;
  suffix.text(L"(i)", {0, 0}, 27, FontWeight::Light);
  const RectF b1 = c.pathBounds(word);
  const RectF b2 = c.pathBounds(suffix);
  Path placedWord;
  placedWord.text(L"plyvo", {22 - b1.x, 43}, 27, FontWeight::Bold);
  Path placedSuffix;
  placedSuffix.text(L"(i)", {b1.width + 22 + 2.5f - b2.x, 43}, 27, FontWeight::Light);
  c.fillPath(placedWord, Paint::solid(dw::ink));
  c.fillPath(placedSuffix, Paint::solid(dw::ink));
}

void drawGrid(Canvas& c) {
  for (const double f : visual::gridFrequencies) {
    const float x = visual::frequencyX(f);
    line(c, {x, 63}, {x, 550}, dw::gridLine, 1);
    text(c, visual::frequencyLabel(f), {x - 24, 39, 48, 20}, 10, dw::gridLabel, false, false,
         TextAlign::Centre);
  }
  for (const double u : visual::gridLevels) {
    const float y = visual::levelY(u);
    // Written as a negated range so that a NaN is skipped as well as a level outside the plot.
    if (!(y >= 63 && y <= 550)) continue;
    line(c, {226, y}, {1000, y}, dw::gridLine, 1);
    // The clamp keeps the 18-unit label box inside the plot: for a line at y = 550 the top would
    // be 537 and the box would end at 555, so it moves up to 532 and ends at 550.
    text(c, visual::levelLabel(u), {972, std::clamp(y - 13, 63.0f, 532.0f), 26, 18}, 10,
         dw::gridLabel, false, false, TextAlign::Far);
  }
}

// Regions in base units on whole device pixels, with a pixel of margin for anti-aliasing and
// inside the layer; no regions means the whole layer.
std::vector<RectF> onDevicePixels(const std::vector<RectF>* regions, float scale, int width,
                                  int height) {
  // A null pointer and an empty list differ: null gives the whole layer, an empty list gives no
  // regions at all.
  if (!regions) return {{0, 0, static_cast<float>(width), static_cast<float>(height)}};
  std::vector<RectF> device;
  for (const RectF& r : *regions) {
    // Edges round outwards before the margin is added. At scale 1.5 a region from x = 10.2 to 20.1
    // covers 15.3 to 30.15, which becomes 15 to 31 and, with the margin, 14 to 32.
    const int left = std::max(0, static_cast<int>(std::floor(r.x * scale)) - 1);
    const int top = std::max(0, static_cast<int>(std::floor(r.y * scale)) - 1);
    const int right = std::min(width, static_cast<int>(std::ceil(r.right() * scale)) + 1);
    const int bottom = std::min(height, static_cast<int>(std::ceil(r.bottom() * scale)) + 1);
    // A region wholly outside the layer ends up with its edges crossed after the limits above and
    // is dropped.
    if (left < right && top < bottom) {
      device.push_back({static_cast<float>(left), static_cast<float>(top),
                        static_cast<float>(right - left), static_cast<float>(bottom - top)});
    }
  }
  return device;
}

// The casts lose nothing as long as the rectangle holds whole device pixels, as those from
// onDevicePixels do.
PixelRows partOf(const PixelRows& all, const RectF& d) {
  return all.part(static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width),
                  static_cast<int>(d.height));
}

ConstPixelRows partOf(const ConstPixelRows& all, const RectF& d) {
  return all.part(static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width),
                  static_cast<int>(d.height));
}

// A missing image counts as wrongly sized, so one test covers both first creation and resizing.
bool sized(const std::unique_ptr<Image>& image, int width, int height) {
  return image && image->width() == width && image->height() == height;
}

}  // namespace

// Drops the images together with the state that describes them. A drawnLookValid_ or
// frameComplete_ left true would make the next render treat fresh images as already drawn and
// update just parts of them.
void EditorRenderer::release() {
  frame_.reset();
  background_.reset();
  overlay_.reset();
  scratch_.reset();
  plotGrid_.reset();
  handleSprites_.clear();
  scene_.reset();
  for (KnobFace& face : knobFaces_) face.image.reset();
  overlayWidth_ = overlayHeight_ = 0;
  sceneStale_ = true;
  drawnLookValid_ = false;
  frameComplete_ = false;
  sceneChangedWhole_ = true;
  sceneChanges_.clear();
  shownShape_.clear();
  damage_.clear();
}

// Keeps the list at 16 rectangles or fewer. One more folds them all into a single bounding
// rectangle, which may cover unchanged pixels but loses no changed ones. Composing a frame only
// adds to the list, so damage from several frames can build up in it.
void EditorRenderer::addDamage(const DeviceRect& rect) {
  if (rect.empty()) return;
  constexpr std::size_t kMostRectangles = 16;
  if (damage_.size() < kMostRectangles) {
    damage_.push_back(rect);
    return;
  }
  DeviceRect all = rect;
  for (const DeviceRect& r : damage_) all = all.united(r);
  damage_.assign(1, all);
}

// Returns null for a side outside 1 to 4096 and when a layer or the composition fails. The
// renderer keeps ownership of the returned image, which is replaced when the window size changes
// and dropped by release().
Image* EditorRenderer::render(EditorModel& model, int w, int h) {
  if (w < 1 || w > 4096 || h < 1 || h > 4096) return nullptr;
  // The layers hold the design at its size in the window; the frame is the whole window.
  const DesignPlacement placed = placeDesign(w, h);
  const int designW = placed.width;
  const int designH = placed.height;

  // A change not yet seen by a frame tick (a capture can come first) makes the scene stale too.
  if (model.repaintPending()) sceneStale_ = true;
  if (!sized(frame_, w, h)) {
    frame_ = factory_.createImage(w, h);
    // A new image holds nothing of the last frame, so the next composition has to write all of it.
    frameComplete_ = false;
  }
  // Must come before the overlay is refreshed, because composeScene reads the background while it
  // rebuilds the scene.
  if (!sized(background_, designW, designH)) buildBackground(model, designW, designH);
  using Clock = std::chrono::steady_clock;
  const auto milliseconds = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const auto start = Clock::now();
  if (!overlay_ || overlayWidth_ != designW || overlayHeight_ != designH || sceneStale_) {
    refreshOverlay(model, designW, designH);
  }
  const auto overlaid = Clock::now();
  stats_.overlayMilliseconds += milliseconds(overlaid - start);
  if (!frame_ || !background_ || !overlay_ || !scene_) return nullptr;
  const bool composed = composeFrame(model, placed);
  stats_.composeMilliseconds += milliseconds(Clock::now() - overlaid);
  if (!composed) return nullptr;
  // Frames that failed to compose are left out of the count, though their time is already in the
  // totals.
  ++stats_.frames;
  return frame_.get();
}

// Paints what does not depend on parameter values, in base units 1000 wide and 614 high. It is
// kept until the design size changes, so anything that can change at one size belongs in the
// overlay instead.
void EditorRenderer::buildBackground(EditorModel& model, int width, int height) {
  background_ = factory_.createImage(width, height);
  sceneChangedWhole_ = true;
  if (!background_) return;
  ++stats_.backgroundBuilds;
  const std::unique_ptr<Canvas> canvas = factory_.canvasOn(*background_);
  if (!canvas) return;
  Canvas& c = *canvas;
  c.clear(dw::background);
  // The width sets the scale in both directions: at 1500 pixels a unit is 1.5 pixels and the 614
  // units of height take 921.
  c.scale(static_cast<float>(width) / 1000.0f, static_cast<float>(width) / 1000.0f);

  fill(c, {0, 0, 192, 614}, dw::leftPanel);
  fill(c, {192, 0, 808, 36}, dw::header);
  fill(c, {192, 550, 808, 64}, dw::footer);
  c.fillRect({192, 36, 32, 514}, Paint::linear({192, 36}, {224, 36}, dw::tabStripLeft, dw::tabStripRight));
  dw::roundLine(c, {191.5f, 0}, {191.5f, 614}, dw::separatorLeft, 1);
  dw::roundLine(c, {224, 36}, {224, 550}, dw::separatorStrip, 1);
  dw::roundLine(c, {192, 550}, {1000, 550}, dw::separatorFooter, 1);

  drawMonogram(c);
  text(c, L"VELDRANE", {83, 22, 101, 10}, 8, dw::makerName, false, false, TextAlign::Near);
  drawLogo(c);

  {
    const Canvas::Saved saved(c);
    // The clip begins at y = 38, above the plot's grid lines, so that the frequency labels at y =
    // 39 are still shown.
    c.clipRect({226, 38, 774, 512});
    c.fillRect({226, 38, 774, 512}, Paint::linear({226, 38}, {226, 550}, dw::plotTop, dw::plotBottom));
    drawGrid(c);
  }

  model.buildWidgets();
  for (const Widget& w : model.widgets()) {
    // Node-style knobs and the two stereo knobs sit in panels that open and close. Their captions
    // would stay visible after the panel closed if they were painted into this lasting layer.
    if (w.kind != WidgetKind::Knob || w.nodeStyle || w.parameter == layout_parameter::stereoLink ||
        w.parameter == layout_parameter::stereoBalance) {
      continue;
    }
    const bool left = w.parameter == layout_parameter::mix || w.parameter == layout_parameter::trim;
    text(c, w.label, w.labelRect, w.large ? 14.0f : 10.0f, dw::caption, false, false,
         left ? TextAlign::Near : TextAlign::Centre);
  }
}

void EditorRenderer::refreshOverlay(EditorModel& model, int width, int height) {
  OverlayLook look = currentLook(model);
  // Three cases: unset means everything is drawn again, an empty list means nothing differs, and a
  // filled list names the parts to redraw.
  std::optional<std::vector<RectF>> regions;
  // Fresh images hold no earlier drawing to build on, so regions stays unset and the whole overlay
  // is drawn.
  if (!sized(overlay_, width, height) || !sized(scene_, width, height)) {
    overlay_ = factory_.createImage(width, height);
    scene_ = factory_.createImage(width, height);
    overlayWidth_ = width;
    overlayHeight_ = height;
  } else if (drawnLookValid_) {
    regions = changedRegions(drawnLook_, look,
                             factory_.drawsLocally() ? CurveRedraw::InParts : CurveRedraw::Whole);
  }
  if (!overlay_ || !scene_) return;
  if (!regions) {
    drawOverlay(model, nullptr);
    ++stats_.overlayBuilds;
  } else if (!regions->empty()) {
    drawOverlay(model, &*regions);
    ++stats_.overlayRegionUpdates;
  }
  // Stored after the drawing, since the next comparison needs the look that the overlay's pixels
  // now show.
  drawnLook_ = std::move(look);
  drawnLookValid_ = true;
  sceneStale_ = false;
}

// Draws the given regions, or the whole overlay when regions is null, and brings the scene up to
// date in the same places. If drawRegions fails partway, some regions may already be copied; the
// complete redraw then replaces them too.
void EditorRenderer::drawOverlay(EditorModel& model, const std::vector<RectF>* regions) {
  const float scale = static_cast<float>(overlayWidth_) / 1000.0f;
  std::vector<RectF> deviceRegions = onDevicePixels(regions, scale, overlayWidth_, overlayHeight_);
  if (!regions || !drawRegions(model, deviceRegions, scale)) {
    // Everything cleared and drawn again, cleared on the pixels where they can be reached:
    // clearing a large image through the canvas costs several times more.
    bool cleared = false;
    {
      // The inner block ends this lock before a canvas is opened on the same image.
      const ImagePixels pixels(*overlay_, true);
      if (pixels.locked()) {
        clearLayer(pixels.rows());
        cleared = true;
      }
    }
    const std::unique_ptr<Canvas> canvas = factory_.canvasOn(*overlay_);
    if (!canvas) return;
    Canvas& c = *canvas;
    if (!cleared) c.clear(dw::transparent);
    c.scale(scale, scale);
    paintPlot(model, c, nullptr);
    paintWidgetsAndPanels(model, c, nullptr);
    // The list now names the whole layer, so the two steps below cover everything that was
    // redrawn.
    deviceRegions = onDevicePixels(nullptr, scale, overlayWidth_, overlayHeight_);
    sceneChangedWhole_ = true;
  }
  // Queued, not written to the frame here, so that regions survive a composition that fails and
  // reach the next one that succeeds.
  for (const RectF& d : deviceRegions) {
    sceneChanges_.push_back({static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width),
                             static_cast<int>(d.height)});
  }
  composeScene(deviceRegions);
}

// A false result means that an image, a lock, a canvas or a copy failed, and the caller answers
// with a complete redraw.
bool EditorRenderer::drawRegions(EditorModel& model, const std::vector<RectF>& deviceRegions,
                                 float scale) {
  // The regions are drawn on a scratch layer and only their own pixels are copied into the
  // overlay, so shapes may spill beyond them. Where the canvas clips exactly, each region is
  // drawn clipped to itself and a margin (the pixels along a cut are not kept). Elsewhere the
  // shapes meeting any region are drawn whole in one pass, which costs more drawing but leaves
  // exactly a complete redraw's pixels.
  constexpr int kMargin = 3;
  // Besides saving work, this protects the call to front() further down, which needs at least one
  // region.
  if (deviceRegions.empty()) return true;
  // The scratch layer has the overlay's full size, so a region has the same coordinates in both
  // and can be copied without an offset.
  if (!sized(scratch_, overlayWidth_, overlayHeight_)) {
    scratch_ = factory_.createImage(overlayWidth_, overlayHeight_);
    if (!scratch_) return false;
  }
  // Widens a region on each side but not past the layer: one from x = 14 to 32 is drawn from 11 to
  // 35.
  const auto withMargin = [&](const RectF& d) {
    const int left = std::max(0, static_cast<int>(d.x) - kMargin);
    const int top = std::max(0, static_cast<int>(d.y) - kMargin);
    const int right = std::min(overlayWidth_, static_cast<int>(d.right()) + kMargin);
    const int bottom = std::min(overlayHeight_, static_cast<int>(d.bottom()) + kMargin);
    return RectF{static_cast<float>(left), static_cast<float>(top),
                 static_cast<float>(right - left), static_cast<float>(bottom - top)};
  };
  // Copies the region without its margin. The locks last for one copy, so the scratch layer is
  // free again when the next region is drawn on it.
  const auto keep = [&](const RectF& d) {
    const ImagePixels from(*scratch_, false);
    const ImagePixels to(*overlay_, true);
    return from.locked() && to.locked() &&
           copyLayer(partOf(from.constRows(), d), partOf(to.rows(), d));
  };
  if (factory_.drawsLocally()) {
    // Each pass clears its own area first, so what an earlier region left on the scratch layer,
    // overlap included, does not show through.
    for (const RectF& d : deviceRegions) {
      const RectF drawn = withMargin(d);
      if (!drawOnScratch(model, {drawn}, drawn, true, scale) || !keep(d)) return false;
    }
    return true;
  }
  // Clearing goes region by region, while the drawing reaches over the union of them all. Between
  // the regions shapes may land on old scratch pixels, which does no harm because those pixels are
  // not copied.
  std::vector<RectF> cleared;
  RectF all = withMargin(deviceRegions.front());
  for (const RectF& d : deviceRegions) {
    cleared.push_back(withMargin(d));
    all = all.united(cleared.back());
  }
  if (!drawOnScratch(model, cleared, all, false, scale)) return false;
  for (const RectF& d : deviceRegions) {
    if (!keep(d)) return false;
  }
  return true;
}

// Clears the given device rectangles and then draws what meets reach. The canvas is destroyed on
// return, before the caller locks the same image to copy from it.
bool EditorRenderer::drawOnScratch(EditorModel& model, const std::vector<RectF>& cleared,
                                   const RectF& reach, bool clip, float scale) {
  {
    const ImagePixels pixels(*scratch_, true);
    if (!pixels.locked()) return false;
    for (const RectF& r : cleared) clearLayer(partOf(pixels.rows(), r));
  }
  // The canvas goes before the pixels are read.
  const std::unique_ptr<Canvas> canvas = factory_.canvasOn(*scratch_);
  if (!canvas) return false;
  Canvas& c = *canvas;
  c.scale(scale, scale);
  // Back to base units, in which widgets and the plot are measured: at scale 1.5 a left edge at
  // pixel 30 becomes 20.
  const RectF region{reach.x / scale, reach.y / scale, reach.width / scale, reach.height / scale};
  // Without the clip, the region still decides which widgets are drawn, but they are drawn whole.
  if (clip) c.clipRect(region);
  if (region.intersects(kPlotBounds)) paintPlot(model, c, &region);
  paintWidgetsAndPanels(model, c, &region);
  return true;
}

// Rebuilds the blended scene in the given regions, in device pixels. It reads both source layers,
// so it has to run after the overlay's own pixels are final.
void EditorRenderer::composeScene(const std::vector<RectF>& deviceRegions) {
  const ImagePixels background(*background_, false);
  const ImagePixels overlay(*overlay_, false);
  const ImagePixels scene(*scene_, true);
  if (!background.locked() || !overlay.locked() || !scene.locked()) return;
  const ConstPixelRows below = background.constRows();
  const ConstPixelRows above = overlay.constRows();
  const PixelRows target = scene.rows();
  if (!below.sameSize(target.width, target.height) || !above.sameSize(target.width, target.height)) {
    return;
  }
  for (const RectF& d : deviceRegions) {
    PixelRows part = partOf(target, d);
    // The background is copied first to wipe the old blend. If that copy fails the overlay is not
    // laid on, as it would be blended a second time over itself.
    if (copyLayer(partOf(below, d), part)) (void)layOver(partOf(above, d), part);
  }
}

// Collects the values that painting the overlay depends on, so that comparing two looks tells what
// to redraw. A new value read by paintPlot or paintWidgetsAndPanels must be recorded here as well,
// or a change in it alone would leave old pixels standing.
OverlayLook EditorRenderer::currentLook(EditorModel& model) const {
  model.buildWidgets();
  const EditorState& s = model.state();
  const EditorBridge& bridge = model.bridge();
  OverlayLook look;
  look.plot.curve = model.curve();
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    look.plot.nodes[n] = nodePosition(bridge, static_cast<int>(n));
    look.plot.hover[n] = s.hover[n];
    look.plot.on[n] = bridge.getRaw(nodeOn[n]) >= 0.5f;
  }
  look.plot.selected = s.selectedNode;
  look.plot.focused = model.focusedNode();
  look.panels.popup = s.popup;
  look.panels.selectedNode = s.selectedNode;
  look.panels.menuOpen = s.menuOpen;
  // The fields of a closed menu keep their defaults, so leftovers in the state do not count as a
  // change.
  if (s.menuOpen) {
    look.panels.menuRect = s.menuRect;
    for (const MenuEntry& entry : s.menuItems) look.panels.menuTexts.push_back(entry.text);
    look.panels.menuHover = s.menuHover;
    look.panels.menuInNodePanel = s.menuInNodePanel;
    look.panels.menuCurrent = bridge.getRaw(s.menuParameter);
  }
  look.widgets.reserve(model.widgets().size());
  for (const Widget& w : model.widgets()) look.widgets.push_back(lookOf(model, w));
  return look;
}

WidgetLook EditorRenderer::lookOf(const EditorModel& model, const Widget& w) const {
  const EditorState& s = model.state();
  WidgetLook look;
  look.widget = w;
  look.dark = model.darkContext(w);
  // Focus counts just while it is shown; moving a hidden focus causes no redraw.
  look.focused = s.focusVisible && s.focusedWidget == w.id;
  // Hovering is recorded for tabs alone, so the mouse can cross other widgets without making their
  // look differ.
  look.hovered = w.kind == WidgetKind::Tab && w.rect.contains(s.mouse);
  if (is_known(w.parameter)) {
    look.normalized = model.bridge().getNormalized(w.parameter);
    look.text = model.display(w.parameter);
  }
  if (w.kind == WidgetKind::Tab) look.sidechain = model.bridge().getRaw(layout_parameter::sidechain);
  // Node-style widgets carry the selected node, so picking another one counts as a change even if
  // value and text happen to match.
  if (w.nodeStyle) look.node = s.selectedNode;
  return look;
}

// Writes the scene and the reduction area into the frame, either completely or just where
// something changed since the last complete frame. On failure it returns false and keeps the
// queued changes.
bool EditorRenderer::composeFrame(EditorModel& model, const DesignPlacement& placed) {
  const ImagePixels background(*background_, false);
  const ImagePixels overlay(*overlay_, false);
  const ImagePixels scene(*scene_, false);
  const ImagePixels frame(*frame_, true);
  // Whether the frame shows the last one complete, so only what changed since needs writing.
  const bool incremental = frameComplete_ && !sceneChangedWhole_;
  // An early return below leaves this false, which forces the next frame to be written in full
  // over whatever was half done.
  frameComplete_ = false;  // until this frame is done
  if (!background.locked() || !overlay.locked() || !scene.locked() || !frame.locked()) return false;
  const PixelRows whole = frame.rows();
  if (placed.x + placed.width > whole.width || placed.y + placed.height > whole.height) return false;
  // A view into the frame, not a copy: writing to target writes the window's image at the design's
  // place.
  const PixelRows target = whole.part(placed.x, placed.y, placed.width, placed.height);
  const ConstPixelRows below = background.constRows();
  const ConstPixelRows above = overlay.constRows();
  if (!scene.constRows().sameSize(target.width, target.height) ||
      !below.sameSize(target.width, target.height) || !above.sameSize(target.width, target.height)) {
    return false;
  }

  const SpectrumDisplay& spectrum = model.spectrum();
  if (spectrum.haveSpectrum) {
    const std::vector<PointF> outline = reductionOutline(spectrum.displayPacket);
    const bool hard = model.bridge().getRaw(layout_parameter::mode) >= 0.5f;
    ReductionArea area;
    area.outline = outline;
    area.bottom = 550;
    area.clip = {226, 63, 774, 487};
    area.scale = placed.scale();
    area.topColor = hard ? dw::reductionHardTop : dw::reductionSoftTop;
    area.bottomColor = hard ? dw::reductionHardBottom : dw::reductionSoftBottom;
    area.gradientTop = kZeroLevelY;
    area.gradientBottom = 550;
    nextShape_.layOut(area, target.width, target.height);
  } else {
    nextShape_.clear();
  }

  const DeviceRect design{0, 0, target.width, target.height};
  // Shapes and regions are in design pixels, while damage is reported in window pixels. With the
  // design placed at x = 100, a region at 14 is reported at 114.
  const auto inWindow = [&](const DeviceRect& r) {
    return DeviceRect{r.x + placed.x, r.y + placed.y, r.width, r.height};
  };
  std::size_t written = 0;
  if (!incremental || !nextShape_.comparableWith(shownShape_)) {
    // Around a design that does not fill the window: the editor's background.
    if (placed.width != whole.width || placed.height != whole.height) {
      for (int y = 0; y < whole.height; ++y) {
        std::uint32_t* row = whole.row(y);
        // Rows above and below the design are filled across; rows beside it are filled just left
        // and right. With a design from y = 50 and 600 high, rows 0 to 49 and from 650 on are
        // filled whole.
        const bool beside = y >= placed.y && y < placed.y + placed.height;
        for (int x = 0; x < whole.width; ++x) {
          if (!beside || x < placed.x || x >= placed.x + placed.width) row[x] = dw::background;
        }
      }
    }
    // The scene goes down first and the area is then painted from both source layers, since it
    // lies between them and cannot simply be blended on top.
    if (!copyLayer(scene.constRows(), target)) return false;
    nextShape_.paint(below, above, target, design, false);
    addDamage({0, 0, whole.width, whole.height});
    written = static_cast<std::size_t>(whole.width) * static_cast<std::size_t>(whole.height);
    ++stats_.completeFrames;
  } else {
    // The overlay's new regions show the new area; elsewhere only the pixels between the old
    // edge and the new one change.
    for (const DeviceRect& changed : sceneChanges_) {
      // Regions are cut to the design, so the part views below stay inside their images.
      const DeviceRect d = changed.within(design);
      if (d.empty()) continue;
      (void)copyLayer(scene.constRows().part(d.x, d.y, d.width, d.height),
                      target.part(d.x, d.y, d.width, d.height));
      nextShape_.paint(below, above, target, d, false);
      addDamage(inWindow(d));
      written += static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
    }
    // Compared with the shape still on show, so this must come before the swap. The spans it works
    // out are then used by paintSpans.
    const DeviceRect moved = nextShape_.changedSince(shownShape_, spanTop_, spanBottom_);
    if (!moved.empty()) {
      nextShape_.paintSpans(below, above, target, moved, spanTop_, spanBottom_);
      addDamage(inWindow(moved));
      // Counts the whole bounding rectangle, so the statistic can exceed the number of pixels
      // really written.
      written += static_cast<std::size_t>(moved.width) * static_cast<std::size_t>(moved.height);
    }
  }
  stats_.pixelsComposed += written;
  // The shape just painted becomes the one on show, and the old one's storage is reused for the
  // next layout.
  std::swap(shownShape_, nextShape_);
  sceneChanges_.clear();
  sceneChangedWhole_ = false;
  frameComplete_ = true;
  return true;
}

// The plot's grid overlay and reduction labels, which never change at one size: drawn once on a
// transparent image of the overlay's size, then laid on the overlay where it is drawn again.
void EditorRenderer::paintPlotGrid(Canvas& c) {
  const Canvas::Saved saved(c);
  // Levels are not tested against the plot here as they are in drawGrid; the clip hides those
  // outside it.
  c.clipRect({226, 63, 774, 487});
  for (const double f : visual::gridFrequencies) {
    const float x = visual::frequencyX(f);
    line(c, {x, 63}, {x, 550}, dw::gridOverlay, 0.65f);
  }
  for (const double u : visual::gridLevels) {
    const float y = visual::levelY(u);
    line(c, {226, y}, {1000, y}, dw::gridOverlay, 0.65f);
    // Levels below zero get a label of one sixth of their size with a minus sign: u = -12 gives 2
    // after the sign.
    if (u < 0) {
      wchar_t label[16];
      std::swprintf(label, 16, L"\u2212%.0f", -u / 6.0);
      text(c, label, {935, y - 13, 28, 18}, 10, dw::reductionLabel, false, false, TextAlign::Far);
    }
  }
}

// Gives the cached grid, redrawn when the overlay's size changes. Null tells paintPlot to draw the
// grid directly.
Image* EditorRenderer::plotGrid() {
  if (sized(plotGrid_, overlayWidth_, overlayHeight_)) return plotGrid_.get();
  plotGrid_ = factory_.createImage(overlayWidth_, overlayHeight_);
  if (!plotGrid_) return nullptr;
  const std::unique_ptr<Canvas> canvas = factory_.canvasOn(*plotGrid_);
  if (!canvas) {
    // An image left blank here would pass the size test on the next call and be used as a finished
    // grid.
    plotGrid_.reset();
    return nullptr;
  }
  const float scale = static_cast<float>(overlayWidth_) / 1000.0f;
  canvas->scale(scale, scale);
  paintPlotGrid(*canvas);
  return plotGrid_.get();
}

// Everything of the plot above the reduction area, which composeFrame puts beneath it.
void EditorRenderer::paintPlot(EditorModel& model, Canvas& c, const RectF* region) {
  const EditorState& s = model.state();
  const EditorBridge& bridge = model.bridge();
  const float scale = static_cast<float>(overlayWidth_) / 1000.0f;
  const Canvas::Saved outer(c);
  if (Image* grid = plotGrid()) {
    // Laid pixel for pixel, within the region being drawn (whole pixels).
    const Canvas::Saved saved(c);
    if (region) c.clipRect(*region);
    // The size is given in base units, which the canvas scale turns back into the image's own
    // pixels: 1500 x 921 at scale 1.5 is laid as 1000 x 614.
    c.drawImage(*grid, {0, 0, 1000, static_cast<float>(overlayHeight_) / scale});
  } else {
    paintPlotGrid(c);
  }
  {
    const Canvas::Saved inner(c);
    c.clipRect({226, 63, 774, 487});

    const CurvePoints& curve = model.curve();
    c.polyline(curve, Stroke::solid(dw::white, kCurveStrokeWidth));

    const int focused = model.focusedNode();
    for (int m = 0; m < static_cast<int>(kNodeCount); ++m) {
      const auto n = static_cast<std::size_t>(m);
      HandleLook look;
      look.selected = m == s.selectedNode;
      // A handle at rest has radius 10, or 12.5 when selected; a hover value of 1 adds 4, giving
      // 14 or 16.5.
      look.radius = 4.0f * s.hover[n] + (look.selected ? 12.5f : 10.0f);
      look.on = bridge.getRaw(nodeOn[n]) >= 0.5f;
      look.color = nodeColors[n];
      look.focused = m == focused;
      handleSprites_.draw(c, look, nodePosition(bridge, m), scale);
    }
  }
  // Drawn after the inner clip has ended, because that clip stops at y = 550 and would cut this
  // centred line in half.
  line(c, {226, 550}, {1000, 550}, dw::plotEdge, 1);
}

// Paints from back to front: loose widgets, the open tab's panel, the node panel, then the menu.
// Widgets that belong to an open panel are held back in the first pass and drawn after its fill,
// which would otherwise cover them. A null region draws everything.
void EditorRenderer::paintWidgetsAndPanels(EditorModel& model, Canvas& c, const RectF* region) {
  model.buildWidgets();
  const EditorState& s = model.state();
  const std::vector<Widget>& widgets = model.widgets();
  const auto outside = [&](const Widget& w) {
    return region != nullptr && !drawnBounds(w).intersects(*region);
  };
  const bool nodePanel = s.selectedNode >= 0 && s.popup == 0;
  // Call this only while nodePanel is true: a selectedNode of -1 would turn into a huge index into
  // nodeOn.
  const auto inNodePanel = [&](const Widget& w) {
    if (w.nodeStyle) return true;
    const auto node = static_cast<std::size_t>(s.selectedNode);
    if (w.parameter == layout_parameter::bandSoloOn && w.kind == WidgetKind::SymbolButton) {
      return true;
    }
    if (w.parameter == nodeOn[node] && w.kind == WidgetKind::SymbolButton) return true;
    if (w.kind != WidgetKind::Dropdown) return false;
    if (w.parameter == kLowCutSlope || w.parameter == kHighCutSlope) return true;
    return std::find(bandType.begin(), bandType.end(), w.parameter) != bandType.end();
  };
  const auto inTab = [&](const Widget& w) {
    switch (s.popup) {
      case 1:
        return w.parameter == layout_parameter::stereoMode ||
               w.parameter == layout_parameter::stereoLink ||
               w.parameter == layout_parameter::stereoBalance;
      case 2:
        return w.kind == WidgetKind::Dropdown;
      case 3:
        return w.parameter == layout_parameter::sidechainSoloOn ||
               w.parameter == layout_parameter::sidechain;
      default:
        return false;
    }
  };

  for (const Widget& w : widgets) {
    // Handles are drawn by paintPlot and menu entries at the end of this method, so both are
    // passed over here.
    if (w.kind == WidgetKind::Node || w.kind == WidgetKind::MenuItem || w.nodeStyle) continue;
    if (nodePanel && inNodePanel(w)) continue;
    if (s.popup != 0 && inTab(w)) continue;
    if (outside(w)) continue;
    drawWidget(model, c, w);
  }

  if (s.popup >= 1 && s.popup <= 3) {
    const RectF panel = s.popup == 1 ? stereoRect : s.popup == 2 ? qualityRect : sidechainRect;
    rounded(c, panel, dw::panelFill, 5);
    outline(c, panel, dw::panelOutline, 5);
    if (s.popup == 2) {
      text(c, L"REALTIME", {255, 229, 260, 13}, 10, dw::muted, false, false, TextAlign::Near);
      text(c, L"OFFLINE", {255, 300, 260, 13}, 10, dw::muted, false, false, TextAlign::Near);
    }
    for (const Widget& w : widgets) {
      if (w.kind != WidgetKind::MenuItem && inTab(w) && !outside(w)) drawWidget(model, c, w);
    }
  }

  if (nodePanel) {
    rounded(c, nodePopupRect, dw::nodePanelFill, 5);
    outline(c, nodePopupRect, dw::nodePanelOutline, 5);
    // Nodes 0 and 5 are treated as cuts, whose dropdown sets a slope; the others choose a curve
    // type.
    const bool cut = s.selectedNode == 0 || s.selectedNode == 5;
    text(c, cut ? L"SLOPE" : L"CURVE", {425, 457, 84, 14}, 10, dw::white, false, false,
         TextAlign::Near);
    for (const Widget& w : widgets) {
      if (w.kind != WidgetKind::Node && w.kind != WidgetKind::MenuItem && inNodePanel(w) &&
          !outside(w)) {
        drawWidget(model, c, w);
      }
    }
  }

  if (s.menuOpen) {
    const bool dark = s.menuInNodePanel;
    rounded(c, s.menuRect, dark ? dw::darkControlFill : dw::listFill, 4);
    outline(c, s.menuRect, dark ? dw::darkControlOutline : dw::panelOutline, 4);
    const float current = model.bridge().getRaw(s.menuParameter);
    for (std::size_t j = 0; j < s.menuItems.size(); ++j) {
      // Rows are 26 units high: in a menu at y = 100 the third entry, j = 2, starts at 152.
      const float y = s.menuRect.y + 26.0f * static_cast<float>(j);
      // The index is made signed for the comparison, so a negative menuHover matches no row.
      if (static_cast<std::int32_t>(j) == s.menuHover) {
        fill(c, {s.menuRect.x + 1, y, s.menuRect.width - 2, 26},
             dark ? dw::listHoverDark : dw::listHover);
      }
      // A small tolerance lets the current entry be marked even if its stored value differs by
      // float rounding.
      if (std::fabs(s.menuItems[j].raw - current) < 1e-5f) {
        rounded(c, {s.menuRect.x + 4, y + 6, 3, 14}, dark ? dw::currentEntryDark : dw::currentEntry,
                1.5f);
      }
      text(c, s.menuItems[j].text, {s.menuRect.x + 10, y, s.menuRect.width - 20, 26}, 11,
           dark ? dw::white : dw::ink, false, false, TextAlign::Near);
    }
  }
}

}  // namespace orq::qelm
