// The renderer's pixels without a window: frames drawn from a model over a fake bridge into cairo
// image surfaces. Redrawing only the changed regions gives the picture a complete redraw gives,
// and a moving spectrum moves the reduction area without drawing the overlay again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/display_mapping.h"
#include "editor/editor_model.h"
#include "editor/editor_renderer.h"
#include "editor/fake_bridge.h"
#include "editor/no_shell.h"
#include "editor/pixel_checks.h"
#include "editor/linux/cairo_canvas.h"
#include "editor/plot_shapes.h"
#include "editor/widget_layout.h"

namespace orq::qelm::test_editor {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

// The pixels of a frame as 0xRRGGBB, row after row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  [[nodiscard]] std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// One editor drawn as its window would draw it, frame after frame, at a fixed size.
class DrawnEditor {
 public:
  DrawnEditor(FakeBridge& bridge, int width, int height)
      : model_(bridge, shell_), width_(width), height_(height) {}

  // One frame as the window's frame tick makes it; false when the renderer gave none.
  bool frame() {
    model_.tick(kFrameSeconds);
    if (model_.takeRepaint()) renderer_.markStale();
    last_ = renderer_.render(model_, width_, height_);
    return last_ != nullptr;
  }
  [[nodiscard]] Picture picture() const {
    Picture p;
    if (!last_) return p;
    const ImagePixels pixels(*last_, false);
    if (!pixels.locked()) return p;
    const ConstPixelRows rows = pixels.constRows();
    p.width = rows.width;
    p.height = rows.height;
    for (int y = 0; y < rows.height; ++y) {
      for (int x = 0; x < rows.width; ++x) p.pixels.push_back(rows.row(y)[x] & 0x00FFFFFFu);
    }
    return p;
  }
  [[nodiscard]] const RenderStats& stats() const { return renderer_.stats(); }
  [[nodiscard]] const EditorModel& model() const { return model_; }

 private:
  NoShell shell_;
  EditorModel model_;
  CairoCanvasFactory canvases_;
  EditorRenderer renderer_{canvases_};
  Image* last_ = nullptr;
  int width_;
  int height_;
};

class RegionRedraws : public ::testing::TestWithParam<int> {};

TEST_P(RegionRedraws, MatchACompleteRedraw) {
  const int scale = GetParam();
  FakeBridge bridge;
  DrawnEditor updated(bridge, 1000 * scale, 614 * scale);
  ASSERT_TRUE(updated.frame());
  const unsigned long full = updated.stats().overlayBuilds;
  ASSERT_GE(full, 1u);

  struct Change {
    const char* what;
    ParameterIndex parameter;
    float raw;
  };
  const Change changes[] = {
      {"a knob", ParameterIndex::Sharpness, 9.0f},
      {"a band's frequency, moving the curve and its handle", nodeFreq[2], 3000.0f},
      {"the mode buttons", ParameterIndex::Mode, 1.0f},
      {"the sidechain tab's colour", ParameterIndex::Sidechain, 1.0f},
      {"a knob in the footer", ParameterIndex::Trim, 6.5f},
  };
  for (const Change& c : changes) {
    const unsigned long partial = updated.stats().overlayRegionUpdates;
    bridge.raw[c.parameter] = c.raw;
    ASSERT_TRUE(updated.frame());
    EXPECT_GT(updated.stats().overlayRegionUpdates, partial) << c.what;
  }
  EXPECT_EQ(updated.stats().overlayBuilds, full) << "every change was drawn in regions";

  DrawnEditor complete(bridge, 1000 * scale, 614 * scale);
  ASSERT_TRUE(complete.frame());
  const Picture a = updated.picture();
  const Picture b = complete.picture();
  ASSERT_EQ(a.width, 1000 * scale);
  ASSERT_EQ(a.height, 614 * scale);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  int differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (!closeTo(a.at(x, y), b.at(x, y), 1) && differing++ < 5) {
        ADD_FAILURE() << "at " << x << ", " << y << std::hex << ": " << a.at(x, y) << " instead of "
                      << b.at(x, y);
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, RegionRedraws, ::testing::Values(1, 2));

// A packet with one resonance whose position moves with step.
SpectrumPacket movingResonance(int step) {
  SpectrumPacket packet;
  packet.flags = kPacketHasPoints;
  packet.pointCount = 768;
  packet.channelCount = 1;
  packet.sampleRate = 48000.0;
  packet.sequence = static_cast<std::uint64_t>(step + 1);
  for (std::size_t k = 0; k < 768; ++k) {
    packet.frequency[k] = 20.0f * std::pow(1000.0f, static_cast<float>(k) / 767.0f);
    const double d = (static_cast<double>(k) - 300.0 - 40.0 * step) / 12.0;
    packet.reductionDb[0][k] = static_cast<float>(3.0 * std::exp(-d * d));
  }
  return packet;
}

TEST(RendererPixels, WhileOnlyTheSpectrumMovesTheOverlayIsKept) {
  constexpr std::uint32_t kReductionArea = 0x00CFDC;
  FakeBridge bridge;
  DrawnEditor editor(bridge, 1000, 614);
  bridge.packet = movingResonance(0);
  for (int n = 0; n < 30; ++n) ASSERT_TRUE(editor.frame());
  ASSERT_TRUE(editor.model().spectrum().haveSpectrum);
  const unsigned long full = editor.stats().overlayBuilds;
  const unsigned long partial = editor.stats().overlayRegionUpdates;
  const Picture first = editor.picture();

  // The resonance moves: the area's dip follows, the overlay is not drawn again.
  bridge.packet = movingResonance(5);
  for (int n = 0; n < 30; ++n) ASSERT_TRUE(editor.frame());
  const Picture moved = editor.picture();
  const auto dipAt = [](int step) {
    const float hz =
        20.0f * std::pow(1000.0f, (300.0f + 40.0f * static_cast<float>(step)) / 767.0f);
    return static_cast<int>(visual::frequencyX(hz));
  };
  const int y = static_cast<int>(kZeroLevelY) + 4;
  EXPECT_FALSE(closeTo(first.at(dipAt(0), y), kReductionArea, 40))
      << std::hex << first.at(dipAt(0), y);
  EXPECT_TRUE(closeTo(moved.at(dipAt(0), y), kReductionArea, 40))
      << std::hex << moved.at(dipAt(0), y);
  EXPECT_FALSE(closeTo(moved.at(dipAt(5), y), kReductionArea, 40))
      << std::hex << moved.at(dipAt(5), y);
  EXPECT_EQ(editor.stats().overlayBuilds, full);
  EXPECT_EQ(editor.stats().overlayRegionUpdates, partial);

  // A parameter change while packets flow is drawn again in its region only.
  bridge.raw[ParameterIndex::Sharpness] = 9.5f;
  ASSERT_TRUE(editor.frame());
  EXPECT_GT(editor.stats().overlayRegionUpdates, partial);
  EXPECT_EQ(editor.stats().overlayBuilds, full);
}

}  // namespace
}  // namespace orq::qelm::test_editor
