#pragma once
// Draws the editor's frames from the model through a canvas back end, from three cached layers:
// the opaque background (panels, logo, plot background, grid, knob captions), built once per
// size; the transparent overlay (grid overlay, node curve, handles, widgets and open panels),
// drawn again only where its look changed; and the scene, the overlay laid over the background.
// Each frame copies the scene into the frame image and fills the reduction area between
// background and overlay on the pixels: the area, which moves every frame, costs no drawing
// calls. Knob faces are cached per size and look; only their pointers are drawn live.
#include <array>
#include <memory>
#include <vector>

#include "editor/canvas.h"
#include "editor/design/palette.h"
#include "editor/design_placement.h"
#include "editor/overlay_look.h"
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
};

class EditorRenderer {
 public:
  explicit EditorRenderer(CanvasFactory& factory) : factory_(factory) {}

  // The frame for a window of the given size, the design placed in it: the image to show, or
  // null when a layer cannot be made or reached (nothing to show then).
  Image* render(EditorModel& model, int windowWidth, int windowHeight);
  // The overlay may no longer show the model: compare looks at the next frame.
  void markStale() { sceneStale_ = true; }
  // Drops every layer and cache (a closed window); the next frame builds them again.
  void release();

  [[nodiscard]] const RenderStats& stats() const { return stats_; }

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
  void composeScene(const std::vector<RectF>& deviceRegions);
  bool composeFrame(EditorModel& model, const DesignPlacement& placed);
  [[nodiscard]] OverlayLook currentLook(EditorModel& model) const;
  [[nodiscard]] WidgetLook lookOf(const EditorModel& model, const Widget& widget) const;

  void paintPlot(EditorModel& model, Canvas& canvas);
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
  int overlayWidth_ = 0;
  int overlayHeight_ = 0;
  bool sceneStale_ = true;
  OverlayLook drawnLook_;
  bool drawnLookValid_ = false;
  std::array<KnobFace, kParameterCount> knobFaces_;
  RenderStats stats_;
};

}  // namespace orq::qelm
