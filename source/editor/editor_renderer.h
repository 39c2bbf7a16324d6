#pragma once
// Draws the editor's frames from the model through a canvas back end, from three cached layers:
// the opaque background (panels, logo, plot background, grid, knob captions), built once per
// size; the transparent overlay (grid overlay, node curve, handles, widgets and open panels),
// drawn again only where its look changed; and the scene, the overlay laid over the background.
// The frame image is kept between frames and brought up to date only where it changed: the
// regions of the overlay drawn again, and the pixels between the reduction area's edge as the
// last frame showed it and as it is now, filled between background and overlay on the pixels
// (the area, which moves every frame, costs no drawing calls). What changed is handed to the
// shell as damage, so it sends only those rectangles to the window. Changed regions are drawn on
// a scratch layer and only their own pixels kept, so shapes cut by a region's edge leave the
// pixels a complete redraw leaves. Knob faces are cached per size and look, with only their
// pointers drawn live; node handles per look and quarter-pixel place.
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "editor/canvas.h"
#include "editor/design/palette.h"
#include "editor/design_placement.h"
#include "editor/handle_sprites.h"
#include "editor/overlay_look.h"
#include "editor/pixel_layers.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {

class EditorModel;

// What the renderer did, for timing and tests.
struct RenderStats {
  unsigned long backgroundBuilds = 0;
  unsigned long overlayBuilds = 0;         // overlays drawn completely
  unsigned long overlayRegionUpdates = 0;  // overlays drawn again in regions
  unsigned long knobFaceRenders = 0;
  unsigned long frames = 0;
  unsigned long completeFrames = 0;       // frames composed in full
  unsigned long long pixelsComposed = 0;  // frame pixels written, over all frames
  // Time spent over all frames, in milliseconds: drawing the overlay again and composing the
  // scene there, and bringing the frame up to date from the layers.
  double overlayMilliseconds = 0.0;
  double composeMilliseconds = 0.0;
};

class EditorRenderer {
 public:
  explicit EditorRenderer(CanvasFactory& factory) : factory_(factory) {}

  // The frame for a window of the given size, the design placed in it: the image to show, or
  // null when a layer cannot be made or reached (nothing to show then).
  Image* render(EditorModel& model, int windowWidth, int windowHeight);
  // The overlay may no longer show the model: compare looks at the next frame.
  void markStale() { sceneStale_ = true; }
  // Something was drawn over the frame image after render returned it: the next frame composes
  // all of it again.
  void frameDrawnOver() { frameComplete_ = false; }
  // Drops every layer and cache (a closed window); the next frame builds them again.
  void release();

  // The rectangles of the window whose pixels the frames rendered since the last call changed,
  // in window pixels; the whole window after a complete composition.
  std::vector<DeviceRect> takeDamage() { return std::exchange(damage_, {}); }

  [[nodiscard]] const RenderStats& stats() const { return stats_; }
  // The frame image as the last render left it (null before the first).
  [[nodiscard]] Image* lastFrame() const { return frame_.get(); }

 private:
  struct KnobFace {
    std::unique_ptr<Image> image;
    double scale = 0.0;
    float radius = 0.0f;
    design::win::ColorRole role = design::win::ColorRole::Cyan;
    bool large = false;
  };

  void buildBackground(EditorModel& model, int width, int height);
  // Brings the overlay and scene up to date: only the regions whose look changed, or all of it.
  void refreshOverlay(EditorModel& model, int width, int height);
  void drawOverlay(EditorModel& model, const std::vector<RectF>* regions);
  // Draws the overlay again in these regions (device pixels); false when a layer could not be
  // made or reached, and the overlay must be drawn again whole.
  bool drawRegions(EditorModel& model, const std::vector<RectF>& deviceRegions, float scale);
  // Clears these rectangles of the scratch layer, then draws there what meets `reach` (device
  // pixels), clipped to it or not.
  bool drawOnScratch(EditorModel& model, const std::vector<RectF>& cleared, const RectF& reach,
                     bool clip, float scale);
  void composeScene(const std::vector<RectF>& deviceRegions);
  bool composeFrame(EditorModel& model, const DesignPlacement& placed);
  [[nodiscard]] OverlayLook currentLook(EditorModel& model) const;
  [[nodiscard]] WidgetLook lookOf(const EditorModel& model, const Widget& widget) const;
  // Adds a rectangle of the window to the damage; many collapse into the one holding them.
  void addDamage(const DeviceRect& rect);

  // Inside region (base units, on whole device pixels) when given, or all of it.
  void paintPlot(EditorModel& model, Canvas& canvas, const RectF* region);
  void paintPlotGrid(Canvas& canvas);
  // The plot's grid overlay at the overlay's size, drawn when missing; null when it cannot be.
  Image* plotGrid();
  // Widgets outside region (when given) are left out; panels are always drawn.
  void paintWidgetsAndPanels(EditorModel& model, Canvas& canvas, const RectF* region);
  void drawWidget(const EditorModel& model, Canvas& canvas, const Widget& widget);
  void drawKnobWidget(const EditorModel& model, Canvas& canvas, const Widget& widget, bool dark);
  // The cached face of a knob at the overlay's scale, rendered when missing or stale.
  Image* knobFace(const Widget& widget, double scale, int size, PointF origin);

  CanvasFactory& factory_;
  std::unique_ptr<Image> frame_;
  std::unique_ptr<Image> background_;
  std::unique_ptr<Image> overlay_;
  std::unique_ptr<Image> scene_;
  std::unique_ptr<Image> scratch_;  // where regions of the overlay are drawn again
  std::unique_ptr<Image> plotGrid_;
  int overlayWidth_ = 0;
  int overlayHeight_ = 0;
  bool sceneStale_ = true;
  OverlayLook drawnLook_;
  bool drawnLookValid_ = false;
  std::array<KnobFace, kParameterCount> knobFaces_;
  HandleSprites handleSprites_{factory_};
  // What the frame image shows of the layers: complete, or stale in the scene's regions below.
  bool frameComplete_ = false;
  bool sceneChangedWhole_ = true;
  std::vector<DeviceRect> sceneChanges_;  // design device pixels
  // The reduction area the frame shows, the one the next frame shows, and the rows between.
  ReductionShape shownShape_;
  ReductionShape nextShape_;
  std::vector<int> spanTop_;
  std::vector<int> spanBottom_;
  std::vector<DeviceRect> damage_;
  RenderStats stats_;
};

}  // namespace orq::qelm
