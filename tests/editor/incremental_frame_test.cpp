// Frames brought up to date in place: after any run of changes (the reduction display moving, a
// knob turning, a band moving, the mode recolouring the area) the kept frame equals a frame drawn
// from nothing in the same state, and every pixel that changed lies in the damage handed to the
// window, which is all the window is sent. Drawn on images, no window: with cairo on Linux, with
// GDI+ on Windows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "editor/editor_model.h"
#include "editor/editor_renderer.h"
#include "editor/fake_bridge.h"
#include "editor/no_shell.h"
#include "editor/sweeping_packet.h"
#include "editor/widget_layout.h"

#ifdef _WIN32
#include "editor/design/gdiplus_canvas.h"
#else
#include "editor/linux/cairo_canvas.h"
#endif

namespace orq::qelm::test_editor {
namespace {

#ifdef _WIN32
using Canvases = design::win::GdiplusCanvasFactory;
// GDI+ from before the first canvas until after the last.
struct DrawingLibrary {
  DrawingLibrary() {
    Gdiplus::GdiplusStartupInput input;
    started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }
  ~DrawingLibrary() {
    if (started) Gdiplus::GdiplusShutdown(token);
  }
  ULONG_PTR token = 0;
  bool started = false;
};
#else
using Canvases = CairoCanvasFactory;
struct DrawingLibrary {
  bool started = true;
};
#endif

std::vector<std::uint32_t> pixelsOf(Image& image) {
  const ImagePixels pixels(image, false);
  std::vector<std::uint32_t> copy;
  if (!pixels.locked()) return copy;
  const ConstPixelRows rows = pixels.constRows();
  for (int y = 0; y < rows.height; ++y) copy.insert(copy.end(), rows.row(y), rows.row(y) + rows.width);
  return copy;
}

struct Size {
  int width;
  int height;
};

class IncrementalFrames : public ::testing::TestWithParam<Size> {
 protected:
  // One frame as a shell draws it: the model's tick, then the render.
  Image* frame() {
    model.tick(1.0 / 60.0);
    if (model.takeRepaint()) renderer.markStale();
    (void)model.takeSpectrumMoved();
    return renderer.render(model, GetParam().width, GetParam().height);
  }

  // The same state drawn by a renderer that has drawn nothing before.
  std::vector<std::uint32_t> drawnFromNothing() {
    Canvases freshCanvases;
    EditorRenderer fresh{freshCanvases};
    Image* image = fresh.render(model, GetParam().width, GetParam().height);
    return image ? pixelsOf(*image) : std::vector<std::uint32_t>{};
  }

  // Sends the damage of the frames since the last call into shown, as the window would show it.
  void showDamage(const std::vector<std::uint32_t>& now, std::vector<std::uint32_t>& shown) {
    const auto width = static_cast<std::size_t>(GetParam().width);
    for (const DeviceRect& r : renderer.takeDamage()) {
      for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
          shown[at] = now[at];
        }
      }
    }
  }

  void SetUp() override { ASSERT_TRUE(library.started); }

  DrawingLibrary library;  // first made, last gone
  FakeBridge bridge;
  NoShell shell;
  EditorModel model{bridge, shell};
  Canvases canvases;
  EditorRenderer renderer{canvases};
};

TEST_P(IncrementalFrames, EqualAFrameDrawnFromNothingAndChangeOnlyInsideTheirDamage) {
  Image* first = frame();
  ASSERT_NE(first, nullptr);
  std::vector<std::uint32_t> shown = pixelsOf(*first);
  (void)renderer.takeDamage();
  const unsigned long completeBefore = renderer.stats().completeFrames;

  const auto depth = static_cast<std::size_t>(ParameterIndex::Depth);
  for (int step = 0; step < 24; ++step) {
    bridge.packet = sweepingPacket(step);
    if (step >= 4) bridge.raw[depth] = static_cast<float>(step % 9) * 2.0f;          // a knob
    if (step >= 10 && step < 14) bridge.raw[nodeFreq[2]] = 300.0f * static_cast<float>(1 + step % 4);  // a band
    if (step == 16) bridge.raw[layout_parameter::mode] = 1.0f;  // the area takes other colours
    if (step == 20) bridge.packet.reset();                      // the packets stop
    Image* image = frame();
    ASSERT_NE(image, nullptr) << "step " << step;
    const std::vector<std::uint32_t> now = pixelsOf(*image);
    if (step % 4 == 3 || step == 16) {  // a frame from nothing costs a full drawing
      ASSERT_EQ(now, drawnFromNothing()) << "step " << step << ": the kept frame went stale";
    }

    // What the window would show: the last frame with only the damaged rectangles sent anew.
    showDamage(now, shown);
    ASSERT_EQ(shown, now) << "step " << step << ": a changed pixel lies outside the damage";
  }
  // The frames were brought up to date in place, not composed again in full; the recolouring
  // of the area at step 16 is the one complete frame expected.
  EXPECT_LE(renderer.stats().completeFrames - completeBefore, 1u);
}

// A band dragged across and up and down the plot (and a handle hovered, a band switched off):
// only the moved part of the curve and the handles are drawn again, cut out of the plot by
// region edges, and every frame still equals one drawn from nothing.
TEST_P(IncrementalFrames, ADraggedBandRedrawsOnlyWhatMovedAndStaysExact) {
  bridge.raw[bandSens[1]] = 6.0f;
  bridge.raw[bandSens[2]] = -4.0f;
  Image* first = frame();
  ASSERT_NE(first, nullptr);
  std::vector<std::uint32_t> shown = pixelsOf(*first);
  (void)renderer.takeDamage();
  const unsigned long long pixelsBefore = renderer.stats().pixelsComposed;
  const unsigned long buildsBefore = renderer.stats().overlayBuilds;
  constexpr int kSteps = 14;
  for (int step = 0; step < kSteps; ++step) {
    bridge.packet = sweepingPacket(step);
    // As far as a quick hand moves a node between two frames.
    bridge.raw[nodeFreq[2]] = 400.0f * std::pow(1.08f, static_cast<float>(step % 10));
    bridge.raw[bandSens[1]] = 6.0f - 0.4f * static_cast<float>(step);
    if (step == 11) bridge.raw[nodeOn[3]] = 0.0f;
    Image* image = frame();
    ASSERT_NE(image, nullptr) << "step " << step;
    const std::vector<std::uint32_t> now = pixelsOf(*image);
    ASSERT_EQ(now, drawnFromNothing()) << "step " << step << ": the kept frame went stale";
    showDamage(now, shown);
    ASSERT_EQ(shown, now) << "step " << step << ": a changed pixel lies outside the damage";
  }
  // Drawn in regions throughout; where the canvas draws parts alike, only around what moved:
  // less than half of the design's pixels per frame on average, not the whole plot each time.
  EXPECT_EQ(renderer.stats().overlayBuilds, buildsBefore);
  if (canvases.drawsLocally()) {
    const double perFrame =
        static_cast<double>(renderer.stats().pixelsComposed - pixelsBefore) / kSteps;
    EXPECT_LT(perFrame, 0.5 * GetParam().width * GetParam().height);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IncrementalFrames,
                         ::testing::Values(Size{1000, 614}, Size{2000, 1228}, Size{1300, 614}),
                         [](const ::testing::TestParamInfo<Size>& size) {
                           return std::to_string(size.param.width) + "x" +
                                  std::to_string(size.param.height);
                         });

}  // namespace
}  // namespace orq::qelm::test_editor
