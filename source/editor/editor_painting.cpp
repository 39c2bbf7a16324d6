// Painting, from three cached layers: the opaque background (panels, logo, plot background, grid,
// knob captions), built once per size; the transparent overlay (grid overlay, node curve, handles,
// widgets and open panels), drawn again only where something on it changed; and the scene, the
// overlay laid over the background. Each frame copies the scene into the back buffer, fills the
// reduction area between background and overlay on the pixels and sends the result to the window
// in one blit: the reduction area, which moves every frame, costs no GDI+ drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/display_mapping.h"
#include "editor/editor_drawing.h"
#include "editor/native_editor.h"
#include "editor/overlay_look.h"
#include "editor/pixel_layers.h"

namespace orq::qelm {

namespace dw = design::win;
namespace flat = Gdiplus::DllExports;
using Gdiplus::GpGraphics;

namespace {


// Quality rendering under the window's scale, in blend mode.
void prepare(GpGraphics* g, float scale) {
  // Blending has to be set again here because drawOverlay's fallback leaves the graphics object in
  // copy mode. The scale is prepended, so everything drawn afterwards can use base units.
  flat::GdipSetCompositingMode(g, Gdiplus::CompositingModeSourceOver);
  dw::setQualityRendering(g);
  flat::GdipScaleWorldTransform(g, scale, scale, Gdiplus::MatrixOrderPrepend);
}

void line(GpGraphics* g, PointF from, PointF to, std::uint32_t color, float width) {
  if (const dw::Pen pen = dw::pen(color, width)) {
    flat::GdipDrawLine(g, pen.get(), from.x, from.y, to.x, to.y);
  }
}

void fillDisc(GpGraphics* g, PointF centre, float radius, std::uint32_t color) {
  if (const dw::SolidBrush brush = dw::solidBrush(color)) {
    flat::GdipFillEllipse(g, brush.get(), centre.x - radius, centre.y - radius, 2 * radius,
                          2 * radius);
  }
}

// The maker's monogram: five round-capped strokes in a box of about 60 x 26.
void drawMonogram(GpGraphics* g) {
  // Keeps the shift and scale below from reaching the maker name and logo, which are placed in
  // plain base units.
  dw::SavedState saved(g);
  flat::GdipTranslateWorldTransform(g, 22, 15, Gdiplus::MatrixOrderPrepend);
  // Both transforms are prepended, so a point is scaled first and then moved: (2, 24) becomes (22
  // + 1.3, 15 + 15.75) = (23.3, 30.75).
  flat::GdipScaleWorldTransform(g, 0.65f, 0.65625f, Gdiplus::MatrixOrderPrepend);
  dw::roundLine(g, {2, 24}, {12, 2}, dw::cyan, 3.3f);
  dw::roundLine(g, {12, 2}, {22, 24}, dw::cyan, 3.3f);
  dw::roundLine(g, {28, 24}, {28, 2}, dw::amber, 3.3f);
  dw::roundLine(g, {28, 13}, {38, 13}, dw::amber, 3.3f);
  // The last letter is one path, so its stem, bowl and leg join at the corners; the round caps
  // fall only on its two ends.
  const dw::Path path = dw::path();
  const dw::Pen pen = dw::roundPen(dw::magenta, 3.3f);
  if (path && pen) {
    flat::GdipAddPathLine(path.get(), 44, 24, 44, 2);
    flat::GdipAddPathBezier(path.get(), 44, 2, 62, 2, 62, 14, 46, 14);
    flat::GdipAddPathLine(path.get(), 46, 14, 58, 24);
    flat::GdipDrawPath(g, pen.get(), path.get());
  }
}

// The word "plyvo" in the bold face followed by "(i)" in the light face, from x = 22.
void drawLogo(GpGraphics* g) {
  const dw::FontFamily bold = dw::fontFamily(false);
  const dw::FontFamily light = dw::fontFamily(true);
  dw::StringFormat format = dw::stringFormat(0x4004);
  const dw::Path word = dw::path();
  const dw::Path suffix = dw::path();
  const dw::SolidBrush brush = dw::solidBrush(dw::ink);
  // The logo is drawn whole or not at all: one missing font, path or brush drops both parts.
  if (!bold || !light || !format || !word || !suffix || !brush) return;
  flat::GdipSetStringFormatFlags(format.get(), 0x5804);
  // Both strings are laid out at the origin first, because their outlines must be measured before
  // they can be placed.
  const Gdiplus::RectF origin(0, 0, 0, 0);
  flat::GdipAddPathString(word.get(), L"plyvo", 5, bold.get(), Gdiplus::FontStyleBold, 27,
                          &origin, format.get());
  flat::GdipAddPathString(suffix.get(), L"(i)", 3, light.get(), Gdiplus::FontStyleRegular, 27,
                          &origin, format.get());
  Gdiplus::RectF b1;
  Gdiplus::RectF b2;
  flat::GdipGetPathWorldBounds(word.get(), &b1, nullptr, nullptr);
  flat::GdipGetPathWorldBounds(suffix.get(), &b2, nullptr, nullptr);
  // Subtracting b1.X removes the blank space left of the first letter. If the outline starts at
  // 1.5, the shift is 20.5 and the visible edge lands exactly on 22.
  if (const dw::Matrix move = dw::translation(22 - b1.X, 43)) {
    flat::GdipTransformPath(word.get(), move.get());
  }
  // The suffix starts 2.5 units after the visible end of the word. With a word 70 wide that is 22
  // + 70 + 2.5 = 94.5. The width was measured before the word moved, which does not change it.
  if (const dw::Matrix move = dw::translation(b1.Width + 22 + 2.5f - b2.X, 43)) {
    flat::GdipTransformPath(suffix.get(), move.get());
  }
  flat::GdipFillPath(g, brush.get(), word.get());
  flat::GdipFillPath(g, brush.get(), suffix.get());
}

// The fixed part of the grid with its labels. Frequency labels are centred in a 48-unit box around
// their line, above the line's top at 63.
void drawGrid(GpGraphics* g) {
  for (const double f : visual::gridFrequencies) {
    const float x = visual::frequencyX(f);
    line(g, {x, 63}, {x, 550}, dw::gridLine, 1);
    text(g, visual::frequencyLabel(f), {x - 24, 39, 48, 20}, 10, dw::gridLabel, false, false,
         TextAlign::Centre);
  }
  for (const double u : visual::gridLevels) {
    const float y = visual::levelY(u);
    // Levels outside the plot get neither line nor label. Written as a negated range, the test
    // also skips a position that is not a number.
    if (!(y >= 63 && y <= 550)) continue;
    line(g, {226, y}, {1000, y}, dw::gridLine, 1);
    // The label box is 18 high and is kept inside 63 to 550: a line at 63 would put it at 50, so
    // it moves to 63, and a line at 550 would put it at 537, so it moves to 532.
    text(g, visual::levelLabel(u), {972, std::clamp(y - 13, 63.0f, 532.0f), 26, 18}, 10,
         dw::gridLabel, false, false, TextAlign::Far);
  }
}

}  // namespace

// Builds the layer for one design size. The size is recorded even when the bitmap cannot be made;
// paint also tests the layer itself, so the next paint tries again.
void NativeEditor::buildBackground(int width, int height) {
  backgroundLayer = dw::bitmap(width, height);
  backgroundWidth = width;
  backgroundHeight = height;
  if (!backgroundLayer) return;
  ++backgroundBuilds;
  const dw::Graphics graphics = dw::graphicsOn(backgroundLayer.get());
  if (!graphics) return;
  GpGraphics* g = graphics.get();
  flat::GdipGraphicsClear(g, dw::background);
  // One factor taken from the width serves both axes, 1.5 for a width of 1500, so the height
  // passed in has to follow the 1000 x 614 shape.
  prepare(g, static_cast<float>(width) / 1000.0f);

  fill(g, {0, 0, 192, 614}, dw::leftPanel);
  fill(g, {192, 0, 808, 36}, dw::header);
  fill(g, {192, 550, 808, 64}, dw::footer);
  if (const dw::LineBrush strip = dw::lineBrush({192, 36}, {224, 36}, dw::tabStripLeft, dw::tabStripRight)) {
    flat::GdipFillRectangle(g, strip.get(), 192, 36, 32, 514);
  }
  dw::roundLine(g, {191.5f, 0}, {191.5f, 614}, dw::separatorLeft, 1);
  dw::roundLine(g, {224, 36}, {224, 550}, dw::separatorStrip, 1);
  dw::roundLine(g, {192, 550}, {1000, 550}, dw::separatorFooter, 1);

  drawMonogram(g);
  text(g, L"VELDRANE", {83, 22, 101, 10}, 8, dw::makerName, false, false, TextAlign::Near);
  drawLogo(g);

  {
    // Confines the gradient and grid to the plot and then lifts the clip, since the knob captions
    // below lie outside it.
    dw::SavedState saved(g);
    flat::GdipSetClipRect(g, 226, 38, 774, 512, Gdiplus::CombineModeIntersect);
    if (const dw::LineBrush plot = dw::lineBrush({226, 38}, {226, 550}, dw::plotTop, dw::plotBottom)) {
      flat::GdipFillRectangle(g, plot.get(), 226, 38, 774, 512);
    }
    drawGrid(g);
  }

  // The captions take their text and place from the widget list, so it has to be current before
  // the loop.
  buildWidgets();
  for (const Widget& w : widgets) {
    // Node-style knobs and the two stereo knobs are drawn only inside panels that open and close.
    // Their captions cannot go into this layer, which stays as it is until the size changes.
    if (w.kind != WidgetKind::Knob || w.nodeStyle ||
        w.parameter == layout_parameter::stereoLink || w.parameter == layout_parameter::stereoBalance) {
      continue;
    }
    const bool left = w.parameter == layout_parameter::mix || w.parameter == layout_parameter::trim;
    text(g, w.label, w.labelRect, w.large ? 14.0f : 10.0f, dw::caption, false, false,
         left ? TextAlign::Near : TextAlign::Centre);
  }
}

// Brings each stale layer up to date, in order of dependence, then composes and sends one frame.
// When nothing but the reduction area moved, only composeFrame and the blit run.
void NativeEditor::paint(HDC dc) {
  if (!dc || !window) return;
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  // An empty window or one beyond 4096 pixels on a side gets no drawing, which also bounds the
  // memory the bitmaps take.
  if (w < 1 || w > 4096 || h < 1 || h > 4096) return;
  // The layers hold the design at its size in the window; the frame is the whole window.
  const DesignPlacement placed = placeDesign(w, h);
  const int designW = placed.width;
  const int designH = placed.height;

  // A change not yet seen by a frame tick (a capture can come first) makes the scene stale too.
  if (needsRepaint) sceneStale = true;
  // The frame follows the window size while the layers follow the design size, so a resize that
  // only changes the margins replaces this bitmap and keeps the layers.
  if (!frameBitmap || frameWidth != w || frameHeight != h) {
    frameBitmap = dw::bitmap(w, h);
    frameWidth = w;
    frameHeight = h;
  }
  // The background comes before the overlay because refreshOverlay ends by composing the scene
  // from both.
  if (!backgroundLayer || backgroundWidth != designW || backgroundHeight != designH) {
    buildBackground(designW, designH);
  }
  if (!overlayLayer || overlayWidth != designW || overlayHeight != designH || sceneStale) {
    refreshOverlay(designW, designH);
  }
  if (!frameBitmap || !backgroundLayer || !overlayLayer || !sceneLayer) return;

  if (composeFrame(placed)) dw::blitToDevice(frameBitmap.get(), dc);
}

namespace {

// Regions in base units on whole device pixels, with a pixel of margin for anti-aliasing and
// inside the layer; no regions means the whole layer.
std::vector<RectF> onDevicePixels(const std::vector<RectF>* regions, float scale, int width,
                                  int height) {
  // A null pointer and an empty list differ: null stands for the whole layer, while an empty list
  // gives no rectangles at all.
  if (!regions) return {{0, 0, static_cast<float>(width), static_cast<float>(height)}};
  std::vector<RectF> device;
  for (const RectF& r : *regions) {
    // Edges round outwards before the margin is added. At scale 1.5, a region from 10.5 to 20.5
    // spans 15.75 to 30.75 in pixels, rounds to 15 and 31, and becomes 14 to 32.
    const int left = std::max(0, static_cast<int>(std::floor(r.x * scale)) - 1);
    const int top = std::max(0, static_cast<int>(std::floor(r.y * scale)) - 1);
    const int right = std::min(width, static_cast<int>(std::ceil(r.right() * scale)) + 1);
    const int bottom = std::min(height, static_cast<int>(std::ceil(r.bottom() * scale)) + 1);
    // A region wholly outside the layer ends up with crossed edges after the clamping and is
    // dropped.
    if (left < right && top < bottom) {
      device.push_back({static_cast<float>(left), static_cast<float>(top),
                        static_cast<float>(right - left), static_cast<float>(bottom - top)});
    }
  }
  return device;
}

// A view over locked pixels without a copy, valid only while the lock is held. The byte stride
// becomes a step in four-byte pixels, so 4000 bytes are 1000 pixels; the signed division keeps a
// negative stride negative.
template <typename Pixel>
BasicPixelRows<Pixel> rowsOf(const dw::LockedPixels& pixels) {
  const Gdiplus::BitmapData& d = pixels.data();
  return {static_cast<Pixel*>(d.Scan0), static_cast<int>(d.Width), static_cast<int>(d.Height),
          static_cast<std::ptrdiff_t>(d.Stride / 4)};
}

}  // namespace

// Compares the look to be drawn with the one last drawn. Regions without a value mean a full
// redraw, an empty list means nothing visible changed, and a filled list limits the redraw to
// those places.
void NativeEditor::refreshOverlay(int width, int height) {
  OverlayLook look = currentLook();
  std::optional<std::vector<RectF>> regions;
  if (!overlayLayer || !sceneLayer || overlayWidth != width || overlayHeight != height) {
    // New bitmaps hold nothing of the last look, so regions stays without a value and the full
    // redraw below follows.
    overlayLayer = dw::bitmap(width, height);
    sceneLayer = dw::bitmap(width, height);
    overlayWidth = width;
    overlayHeight = height;
  } else if (drawnLookValid) {
    regions = changedRegions(drawnLook, look);
  }
  if (!overlayLayer || !sceneLayer) return;
  if (!regions) {
    drawOverlay(nullptr);
    ++overlayBuilds;
  } else if (!regions->empty()) {
    drawOverlay(&*regions);
    ++overlayRegionUpdates;
  }
  // The look becomes the reference for the next comparison, so it is stored only after
  // changedRegions has used the old one.
  drawnLook = std::move(look);
  drawnLookValid = true;
  sceneStale = false;
}

// Clears, redraws and recomposes the given regions, or the whole overlay for null. Clearing comes
// first because the drawing blends: painting over old pixels would thicken anti-aliased edges and
// build up translucent fills.
void NativeEditor::drawOverlay(const std::vector<RectF>* regions) {
  const float scale = static_cast<float>(overlayWidth) / 1000.0f;
  std::vector<RectF> deviceRegions = onDevicePixels(regions, scale, overlayWidth, overlayHeight);
  // Cleared on the pixels: GDI+ clearing a large bitmap costs several times more.
  bool cleared = false;
  {
    const dw::LockedPixels pixels(overlayLayer.get(), Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
    if (pixels.locked()) {
      const PixelRows all = rowsOf<std::uint32_t>(pixels);
      for (const RectF& d : deviceRegions) {
        clearLayer(all.part(static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width),
                            static_cast<int>(d.height)));
      }
      cleared = true;
    }
  }
  {
    // The graphics object goes before the scene reads the overlay's pixels: GDI+ may refuse to
    // lock a bitmap that a graphics object is drawing on.
    const dw::Graphics graphics = dw::graphicsOn(overlayLayer.get());
    if (!graphics) return;
    GpGraphics* g = graphics.get();
    if (!cleared) {
      // Without the pixels, everything is cleared and drawn again.
      flat::GdipSetCompositingMode(g, Gdiplus::CompositingModeSourceCopy);
      flat::GdipGraphicsClear(g, dw::transparent);
      // Now that the whole layer is blank, redrawing the changed regions alone would lose the
      // rest, so the call turns into a full redraw.
      regions = nullptr;
    }
    prepare(g, scale);
    if (!regions) {
      paintPlot(g);
      paintWidgetsAndPanels(g, nullptr);
    } else {
      for (const RectF& d : deviceRegions) {
        // The clip comes from the widened pixel rectangle and not from the original region, so
        // drawing covers the same pixels that were cleared.
        const RectF region{d.x / scale, d.y / scale, d.width / scale, d.height / scale};
        dw::SavedState saved(g);
        // Replaces the clip for this region; the plot's own clip later intersects with it, so
        // drawing stays inside both.
        flat::GdipSetClipRect(g, region.x, region.y, region.width, region.height,
                              Gdiplus::CombineModeReplace);
        if (region.intersects(kPlotBounds)) paintPlot(g);
        paintWidgetsAndPanels(g, &region);
      }
    }
  }
  // After the fallback, deviceRegions still lists only the changed places, while the scene needs
  // the whole layer again.
  if (!regions) deviceRegions = onDevicePixels(nullptr, scale, overlayWidth, overlayHeight);
  composeScene(deviceRegions);
}

// Rebuilds the scene in the given pixel rectangles from the two layers below it.
void NativeEditor::composeScene(const std::vector<RectF>& deviceRegions) {
  const dw::LockedPixels background(backgroundLayer.get(), Gdiplus::ImageLockModeRead);
  const dw::LockedPixels overlay(overlayLayer.get(), Gdiplus::ImageLockModeRead);
  const dw::LockedPixels scene(sceneLayer.get(), Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
  if (!background.locked() || !overlay.locked() || !scene.locked()) return;
  const ConstPixelRows below = rowsOf<const std::uint32_t>(background);
  const ConstPixelRows above = rowsOf<const std::uint32_t>(overlay);
  const PixelRows target = rowsOf<std::uint32_t>(scene);
  // The same rectangle is cut from all three layers, which only works when their sizes agree.
  if (!below.sameSize(target.width, target.height) || !above.sameSize(target.width, target.height)) {
    return;
  }
  for (const RectF& d : deviceRegions) {
    const auto x = static_cast<int>(d.x);
    const auto y = static_cast<int>(d.y);
    const auto w = static_cast<int>(d.width);
    const auto h = static_cast<int>(d.height);
    PixelRows part = target.part(x, y, w, h);
    // The background copy wipes out the old overlay first. Without it the new overlay would blend
    // onto the previous result.
    if (copyLayer(below.part(x, y, w, h), part)) (void)layOver(above.part(x, y, w, h), part);
  }
}

// Collects what the overlay shows into a value that can be compared. Anything that affects the
// overlay's drawing has to be recorded here, or a change to it triggers no redraw.
OverlayLook NativeEditor::currentLook() {
  buildWidgets();
  refreshCurve();
  OverlayLook look;
  look.plot.curve = curvePoints;
  for (std::size_t n = 0; n < kNodeCount; ++n) {
    look.plot.nodes[n] = nodePosition(bridge, static_cast<int>(n));
    look.plot.hover[n] = hover[n];
    look.plot.on[n] = bridge.getRaw(nodeOn[n]) >= 0.5f;
  }
  look.plot.selected = selectedNode;
  look.plot.focused = focusedNode();
  look.panels.popup = popup;
  look.panels.selectedNode = selectedNode;
  look.panels.menuOpen = menuOpen;
  // The list's details are filled in only while it is open. A closed list keeps the defaults, so
  // leftover state causes no difference, and menuParameter is not read when it may name no
  // parameter.
  if (menuOpen) {
    look.panels.menuRect = menuRect;
    for (const MenuEntry& entry : menuItems) look.panels.menuTexts.push_back(entry.text);
    look.panels.menuHover = menuHover;
    look.panels.menuInNodePanel = menuInNodePanel;
    look.panels.menuCurrent = bridge.getRaw(menuParameter);
  }
  look.widgets.reserve(widgets.size());
  for (const Widget& w : widgets) look.widgets.push_back(lookOf(w));
  return look;
}

WidgetLook NativeEditor::lookOf(const Widget& w) const {
  WidgetLook look;
  look.widget = w;
  look.dark = darkContext(w);
  look.focused = focusVisible && focusedWidget == w.id;
  // Hover is recorded for tabs only, so the pointer crossing another kind of widget does not
  // change that widget's look.
  look.hovered = w.kind == WidgetKind::Tab && w.rect.contains(mouse);
  // A widget may carry an index that names no parameter; it then keeps the default value and empty
  // text.
  if (w.parameter < kParameterCount) {
    look.normalized = bridge.getNormalized(w.parameter);
    look.text = display(w.parameter);
  }
  if (w.kind == WidgetKind::Tab) look.sidechain = bridge.getRaw(layout_parameter::sidechain);
  // Node-style widgets record the node, so choosing another node changes their look even where
  // value and text happen to match.
  if (w.nodeStyle) look.node = selectedNode;
  return look;
}

// currentLook and paintPlot both call this; the flag makes the second call free until something
// marks the curve stale again.
void NativeEditor::refreshCurve() {
  if (!curvesDirty) return;
  compositeCurve(bridge, spectrum.spectrumSampleRate, curvePoints);
  curvesDirty = false;
}

bool NativeEditor::composeFrame(const DesignPlacement& placed) {
  const dw::LockedPixels background(backgroundLayer.get(), Gdiplus::ImageLockModeRead);
  const dw::LockedPixels overlay(overlayLayer.get(), Gdiplus::ImageLockModeRead);
  const dw::LockedPixels scene(sceneLayer.get(), Gdiplus::ImageLockModeRead);
  const dw::LockedPixels frame(frameBitmap.get(),
                               Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
  // On false, paint skips the blit, so a half-made frame does not reach the window.
  if (!background.locked() || !overlay.locked() || !scene.locked() || !frame.locked()) return false;
  const PixelRows whole = rowsOf<std::uint32_t>(frame);
  if (placed.x + placed.width > whole.width || placed.y + placed.height > whole.height) return false;
  // Around a design that does not fill the window: the editor's background.
  if (placed.width != whole.width || placed.height != whole.height) {
    // Only the margins are written, because the scene copy covers the rest. With a 1000-wide
    // design placed at x = 100 in a 1200-wide window, columns 0 to 99 and 1100 to 1199 are filled,
    // and rows above or below the design entirely.
    for (int y = 0; y < whole.height; ++y) {
      std::uint32_t* row = whole.row(y);
      const bool beside = y >= placed.y && y < placed.y + placed.height;
      for (int x = 0; x < whole.width; ++x) {
        if (!beside || x < placed.x || x >= placed.x + placed.width) row[x] = dw::background;
      }
    }
  }
  const PixelRows target = whole.part(placed.x, placed.y, placed.width, placed.height);
  if (!copyLayer(rowsOf<const std::uint32_t>(scene), target)) return false;
  // Until a spectrum has arrived, the plain scene is already the finished frame.
  if (spectrum.haveSpectrum) {
    const std::vector<PointF> outline = reductionOutline(spectrum.displayPacket);
    const bool hard = bridge.getRaw(layout_parameter::mode) >= 0.5f;
    ReductionArea area;
    // The outline, clip and gradient are all in base units; scale takes them to pixels. The clip
    // ends at 63 + 487 = 550, the same floor the area is filled down to.
    area.outline = outline;
    area.bottom = 550;
    area.clip = {226, 63, 774, 487};
    area.scale = placed.scale();
    area.topColor = hard ? dw::reductionHardTop : dw::reductionSoftTop;
    area.bottomColor = hard ? dw::reductionHardBottom : dw::reductionSoftBottom;
    area.gradientTop = kZeroLevelY;
    area.gradientBottom = 550;
    // The scene already has the overlay blended in, so the fill cannot simply go on top of it.
    // Both source layers are passed so that the colour can be laid between them.
    fillReductionArea(area, rowsOf<const std::uint32_t>(background),
                      rowsOf<const std::uint32_t>(overlay), target);
  }
  return true;
}

// Everything of the plot above the reduction area, which composeFrame puts beneath it.
void NativeEditor::paintPlot(GpGraphics* g) {
  dw::SavedState outer(g);
  {
    dw::SavedState inner(g);
    // Intersecting keeps the region clip that drawOverlay may have set; replacing it would let the
    // plot draw over pixels that were not cleared.
    flat::GdipSetClipRect(g, 226, 63, 774, 487, Gdiplus::CombineModeIntersect);

    for (const double f : visual::gridFrequencies) {
      const float x = visual::frequencyX(f);
      line(g, {x, 63}, {x, 550}, dw::gridOverlay, 0.65f);
    }
    for (const double u : visual::gridLevels) {
      const float y = visual::levelY(u);
      line(g, {226, y}, {1000, y}, dw::gridOverlay, 0.65f);
      // Levels below zero get a second label at one sixth of their value: a level of -18 reads as
      // minus 3. Its box ends at 963, clear of the grid labels that start at 972.
      if (u < 0) {
        wchar_t label[16];
        std::swprintf(label, 16, L"\u2212%.0f", -u / 6.0);
        text(g, label, {935, y - 13, 28, 18}, 10, dw::reductionLabel, false, false, TextAlign::Far);
      }
    }

    refreshCurve();
    if (const dw::Pen curve = dw::pen(dw::white, 2.8f)) {
      // The points are passed without a copy, which requires PointF to match Gdiplus::PointF in
      // memory: two floats, x then y.
      flat::GdipDrawLines(g, curve.get(), reinterpret_cast<const Gdiplus::PointF*>(curvePoints.data()),
                          static_cast<INT>(curvePoints.size()));
    }

    // Nodes are drawn in index order, so where handles overlap the higher index lies on top.
    for (int m = 0; m < static_cast<int>(kNodeCount); ++m) {
      const auto n = static_cast<std::size_t>(m);
      const PointF p = nodePosition(bridge, m);
      const bool selected = m == selectedNode;
      // Hover adds up to 4 units as it eases from 0 to 1: a selected node grows from 12.5 to 16.5,
      // another from 10 to 14.
      const float r = 4.0f * hover[n] + (selected ? 12.5f : 10.0f);
      if (bridge.getRaw(nodeOn[n]) >= 0.5f) {
        const std::uint32_t color = nodeColors[n];
        const std::uint32_t glowAlpha[] = {0x0F, 0x0D, 0x0B, 0x09};
        const float glowRadius[] = {4.8f, 3.6f, 2.4f, 1.2f};
        // The discs run from largest to smallest and overlap, so the glow strengthens towards the
        // handle: the outer band gets one faint layer, the innermost all four.
        for (int k = 0; k < 4; ++k) {
          fillDisc(g, p, r + glowRadius[k], dw::withAlpha(color, glowAlpha[k]));
        }
        fillDisc(g, p, r, color);
      } else {
        fillDisc(g, p, r, dw::nodeOff);
      }
      if (const dw::Pen rim = dw::pen(dw::nodeRim, selected ? 2.1f : 1.6f)) {
        flat::GdipDrawEllipse(g, rim.get(), p.x - r, p.y - r, 2 * r, 2 * r);
      }
      if (m == focusedNode()) ring(g, p, r + 4.0f, dw::focusRing, 2.0f);
    }
  }
  // Drawn after the inner clip is lifted. The line is centred on 550, where that clip ends, so its
  // lower half would otherwise be cut off.
  line(g, {226, 550}, {1000, 550}, dw::plotEdge, 1);
}

// Draws from back to front: ordinary widgets, the open tab panel or node panel, then the drop-down
// list. The region only saves work by skipping widgets; the clip set by the caller does the actual
// cutting.
void NativeEditor::paintWidgetsAndPanels(GpGraphics* g, const RectF* region) {
  buildWidgets();
  const auto outside = [&](const Widget& w) {
    return region != nullptr && !drawnBounds(w).intersects(*region);
  };
  // An open tab panel takes precedence, so the node panel and a tab panel are never drawn
  // together.
  const bool nodePanel = selectedNode >= 0 && popup == 0;
  // Call this only while nodePanel is true, since it uses selectedNode as an array index and -1
  // would fall outside.
  const auto inNodePanel = [&](const Widget& w) {
    if (w.nodeStyle) return true;
    const auto node = static_cast<std::size_t>(selectedNode);
    if (w.parameter == layout_parameter::bandSoloOn && w.kind == WidgetKind::SymbolButton) {
      return true;
    }
    if (w.parameter == nodeOn[node] && w.kind == WidgetKind::SymbolButton) return true;
    if (w.kind != WidgetKind::Dropdown) return false;
    if (w.parameter == kLowCutSlope || w.parameter == kHighCutSlope) return true;
    return std::find(bandType.begin(), bandType.end(), w.parameter) != bandType.end();
  };
  // Tells whether a widget belongs to the open tab panel. For the quality panel any drop-down
  // counts.
  const auto inTab = [&](const Widget& w) {
    switch (popup) {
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
    // Nodes are painted with the plot, menu entries with the list at the end, and node-style
    // widgets only inside their panel.
    if (w.kind == WidgetKind::Node || w.kind == WidgetKind::MenuItem || w.nodeStyle) continue;
    // Widgets of an open panel wait for its own pass; drawn now, they would be covered by the
    // panel's fill.
    if (nodePanel && inNodePanel(w)) continue;
    if (popup != 0 && inTab(w)) continue;
    if (outside(w)) continue;
    drawWidget(g, w);
  }

  if (popup >= 1 && popup <= 3) {
    const RectF panel = popup == 1 ? stereoRect : popup == 2 ? qualityRect : sidechainRect;
    rounded(g, panel, dw::panelFill, 5);
    outline(g, panel, dw::panelOutline, 5);
    if (popup == 2) {
      text(g, L"REALTIME", {255, 229, 260, 13}, 10, dw::muted, false, false, TextAlign::Near);
      text(g, L"OFFLINE", {255, 300, 260, 13}, 10, dw::muted, false, false, TextAlign::Near);
    }
    for (const Widget& w : widgets) {
      if (w.kind != WidgetKind::MenuItem && inTab(w) && !outside(w)) drawWidget(g, w);
    }
  }

  if (nodePanel) {
    rounded(g, nodePopupRect, dw::nodePanelFill, 5);
    outline(g, nodePopupRect, dw::nodePanelOutline, 5);
    // The first and last nodes, 0 and 5, choose a slope; nodes 1 to 4 choose a curve type.
    const bool cut = selectedNode == 0 || selectedNode == 5;
    text(g, cut ? L"SLOPE" : L"CURVE", {425, 457, 84, 14}, 10, dw::white, false, false,
         TextAlign::Near);
    for (const Widget& w : widgets) {
      if (w.kind != WidgetKind::Node && w.kind != WidgetKind::MenuItem && inNodePanel(w) &&
          !outside(w)) {
        drawWidget(g, w);
      }
    }
  }

  // The list comes last because it can open from a widget inside a panel and has to cover it.
  if (menuOpen) {
    const bool dark = menuInNodePanel;
    rounded(g, menuRect, dark ? dw::darkControlFill : dw::listFill, 4);
    outline(g, menuRect, dark ? dw::darkControlOutline : dw::panelOutline, 4);
    const float current = bridge.getRaw(menuParameter);
    for (std::size_t j = 0; j < menuItems.size(); ++j) {
      // Rows are 26 units high, so entry 2 starts 52 below the top of the list.
      const float y = menuRect.y + 26.0f * static_cast<float>(j);
      // The index is cast to signed so that a negative menuHover matches no row.
      if (static_cast<std::int32_t>(j) == menuHover) {
        fill(g, {menuRect.x + 1, y, menuRect.width - 2, 26}, dark ? dw::listHoverDark : dw::listHover);
      }
      // The current entry is found with a small tolerance, because a value that has been through a
      // normalized conversion may not come back bit for bit.
      if (std::fabs(menuItems[j].raw - current) < 1e-5f) {
        rounded(g, {menuRect.x + 4, y + 6, 3, 14}, dark ? dw::currentEntryDark : dw::currentEntry, 1.5f);
      }
      text(g, menuItems[j].text, {menuRect.x + 10, y, menuRect.width - 20, 26}, 11,
           dark ? dw::white : dw::ink, false, false, TextAlign::Near);
    }
  }
}

}  // namespace orq::qelm
