// The renderer's layers and caches over a canvas that only keeps pixels (it clears, and counts
// the rest): what is built once per size, what a change redraws, and where the frame puts the
// design and the reduction area in a window of another shape.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "editor/design/palette.h"
#include "editor/editor_model.h"
#include "editor/editor_renderer.h"
#include "fake_bridge.h"
#include "no_shell.h"

namespace orq::qelm::test_editor {
namespace {

// Renders editor frames into plain arrays of pixels, so that tests can count drawing work and read
// single pixels without a graphics system. The factory gives the renderer images and canvases, and
// all its canvases add to one shared call counter. A canvas changes pixels only when it clears;
// drawing calls just raise the counter, so other pixel content has to be written into the images
// directly. The fixture passes the model's repaint request to the renderer before each frame, and
// the tests compare the renderer's statistics or the finished pixels.
class MemoryImage final : public Image {
 public:
  MemoryImage(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
  [[nodiscard]] int width() const override { return w_; }
  [[nodiscard]] int height() const override { return h_; }
  void fill(std::uint32_t color) { std::fill(pixels_.begin(), pixels_.end(), color); }

 protected:
  // Rows are packed without padding, so the stride equals the width. The rows point into the
  // image's own storage, which leaves unlocking with nothing to copy back.
  PixelRows lockPixels(bool) override { return {pixels_.data(), w_, h_, w_}; }
  void unlockPixels() override {}

 private:
  int w_;
  int h_;
  std::vector<std::uint32_t> pixels_;
};

// Premultiplies an ARGB colour.
std::uint32_t premultiplied(std::uint32_t c) {
  const std::uint32_t a = c >> 24;
  // Adding 127 rounds the division to the nearest value: a channel of 100 at alpha 128 gives 12927
  // / 255, which is 50. At alpha 255 a channel comes out unchanged, so opaque colours can be
  // compared directly.
  const auto channel = [a](std::uint32_t v) { return (v * a + 127) / 255; };
  return (a << 24) | (channel((c >> 16) & 0xFF) << 16) | (channel((c >> 8) & 0xFF) << 8) |
         channel(c & 0xFF);
}

class CountingCanvas final : public Canvas {
 public:
  // The counter is held by reference, so the total carries on across every canvas the factory
  // makes.
  CountingCanvas(MemoryImage& target, int& calls) : target_(target), calls_(calls) {}
  void save() override {}
  void restore() override {}
  void translate(float, float) override {}
  void scale(float, float) override {}
  void rotate(float) override {}
  void clipRect(const RectF&) override {}
  void clipPath(const Path&) override {}
  // Clearing is the one operation that reaches the pixels, and it is not added to the call count.
  void clear(Argb color) override { target_.fill(premultiplied(color)); }
  void fillRect(const RectF&, const Paint&) override { ++calls_; }
  void fillRoundedRect(const RectF&, float, const Paint&) override { ++calls_; }
  void strokeRoundedRect(const RectF&, float, const Stroke&) override { ++calls_; }
  void fillEllipse(const RectF&, const Paint&) override { ++calls_; }
  void strokeEllipse(const RectF&, const Stroke&) override { ++calls_; }
  void strokeArc(const RectF&, float, float, const Stroke&) override { ++calls_; }
  void line(PointF, PointF, const Stroke&) override { ++calls_; }
  void polyline(std::span<const PointF>, const Stroke&) override { ++calls_; }
  void fillPath(const Path&, const Paint&) override { ++calls_; }
  void strokePath(const Path&, const Stroke&) override { ++calls_; }
  void text(std::wstring_view, const RectF&, const TextStyle&) override { ++calls_; }
  float measureText(std::wstring_view s, float size, FontWeight) override {
    // Text gets a made-up but steady width of half the font size per character, so four characters
    // at size 12 measure 24 and layout does not depend on installed fonts.
    return 0.5f * size * static_cast<float>(s.size());
  }
  // The same bounds are reported for every path, enough for code that needs a size that is not
  // empty.
  RectF pathBounds(const Path&) override { return {0, 0, 60, 20}; }
  void drawImage(Image&, const RectF&) override { ++calls_; }

 private:
  MemoryImage& target_;
  int& calls_;
};

class MemoryCanvases final : public CanvasFactory {
 public:
  std::unique_ptr<Image> createImage(int w, int h) override {
    if (w < 1 || h < 1) return nullptr;
    return std::make_unique<MemoryImage>(w, h);
  }
  std::unique_ptr<Canvas> canvasOn(Image& image) override {
    // The downcast holds because createImage on this factory makes nothing but MemoryImage.
    return std::make_unique<CountingCanvas>(static_cast<MemoryImage&>(image), calls);
  }
  int calls = 0;
};

class Rendering : public ::testing::Test {
 protected:
  Image* frame(int w, int h) {
    // Taking the request also clears it, so an unchanged model leaves the renderer's layers valid.
    // Calling render directly would miss a pending change.
    if (model.takeRepaint()) renderer.markStale();
    return renderer.render(model, w, h);
  }

  FakeBridge bridge;
  NoShell shell;
  EditorModel model{bridge, shell};
  MemoryCanvases canvases;
  // Declared after the canvases, so the factory is still alive when the renderer is destroyed.
  EditorRenderer renderer{canvases};
};

TEST_F(Rendering, LayersAndFacesAreBuiltOncePerSizeAndAChangeRedrawsOnlyItsRegion) {
  ASSERT_NE(frame(1000, 614), nullptr);
  // A copy, not a view: the later checks need the counts as they stood after the first frame.
  const RenderStats first = renderer.stats();
  EXPECT_EQ(first.backgroundBuilds, 1u);
  EXPECT_EQ(first.overlayBuilds, 1u);
  EXPECT_GT(first.knobFaceRenders, 0u);

  // Nothing changed: the frame comes from the layers without a drawing call.
  const int calls = canvases.calls;
  ASSERT_NE(frame(1000, 614), nullptr);
  EXPECT_EQ(canvases.calls, calls);
  EXPECT_EQ(renderer.stats().overlayBuilds, 1u);
  EXPECT_EQ(renderer.stats().overlayRegionUpdates, 0u);

  // Turning a knob redraws a region with its cached face.
  model.buildWidgets();
  PointF mix;
  for (const Widget& w : model.widgets()) {
    if (w.kind == WidgetKind::Knob && w.parameter == layout_parameter::mix) mix = w.centre;
  }
  // The wheel edit makes the model ask for a repaint, which the next frame passes on to the
  // renderer.
  ASSERT_TRUE(model.wheel(mix, -3, false));
  ASSERT_NE(frame(1000, 614), nullptr);
  EXPECT_EQ(renderer.stats().overlayBuilds, 1u);
  EXPECT_EQ(renderer.stats().overlayRegionUpdates, 1u);
  // An unchanged count shows that the turned knob was redrawn from the cached face.
  EXPECT_EQ(renderer.stats().knobFaceRenders, first.knobFaceRenders);
  EXPECT_EQ(renderer.stats().backgroundBuilds, 1u);

  // Another size builds everything again; so does a release.
  ASSERT_NE(frame(2000, 1228), nullptr);
  EXPECT_EQ(renderer.stats().backgroundBuilds, 2u);
  // Every face is rendered once more for the new size, which doubles the count of the first frame.
  EXPECT_EQ(renderer.stats().knobFaceRenders, 2 * first.knobFaceRenders);
  renderer.release();
  // The size is the same as before, so only the release can explain a third background.
  ASSERT_NE(frame(2000, 1228), nullptr);
  EXPECT_EQ(renderer.stats().backgroundBuilds, 3u);
}

TEST_F(Rendering, SizesOutsideTheWindowRangeGiveNoFrame) {
  // Each dimension is tried on its own as zero and as too large, and one width is negative.
  const int sizes[][2] = {{0, 614}, {1000, 0}, {-5, 10}, {5000, 614}, {1000, 4097}};
  for (const auto& s : sizes) EXPECT_EQ(frame(s[0], s[1]), nullptr) << s[0] << " x " << s[1];
  // A refused size must not be counted as a frame either.
  EXPECT_EQ(renderer.stats().frames, 0u);
}

TEST_F(Rendering, AWindowOfAnotherShapeShowsTheDesignAndItsReductionCentred) {
  SpectrumPacket packet;
  packet.flags = kPacketHasPoints;
  packet.channelCount = 1;
  packet.pointCount = kSpectrumPointCount;
  packet.sampleRate = 48000.0;
  packet.sequence = 1;
  for (std::size_t k = 0; k < kSpectrumPointCount; ++k) {
    // Spaces the points evenly on a logarithmic scale: the ratio of 1000 is spread over 767 steps,
    // so k = 0 is 20 Hz and k = 767 is 20 kHz.
    packet.frequency[k] = static_cast<float>(20.0 * std::pow(1000.0, static_cast<double>(k) / 767.0));
    packet.reductionDb[0][k] = 0.0f;  // the area fills the plot below the 0 dB line
  }
  bridge.packet = packet;
  // Half a second of ticks lets the model take the packet up before a frame is drawn.
  for (int i = 0; i < 30; ++i) model.tick(1.0 / 60.0);
  ASSERT_TRUE(model.spectrum().haveSpectrum);

  struct Case {
    int width;
    int height;
  };
  // One window is too wide and one too tall, so that the side margins and the top and bottom
  // margins are both covered; the last keeps the usual shape.
  const Case shapes[] = {{1600, 614}, {1000, 900}, {1000, 614}};
  for (const Case& c : shapes) {
    Image* shown = frame(c.width, c.height);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->width(), c.width);
    ASSERT_EQ(shown->height(), c.height);
    const DesignPlacement placed = placeDesign(c.width, c.height);
    ImagePixels pixels(*shown, false);
    ASSERT_TRUE(pixels.locked());
    // The rows are used only while pixels is in scope and holds the lock.
    const ConstPixelRows rows = pixels.constRows();
    const auto at = [&](float designX, float designY) {
      // Maps a design position to a window pixel by scaling it and adding the placement's offset:
      // with an offset of 300 and a scale of 1, design x 600 is column 900.
      const int x = placed.x + static_cast<int>(designX * placed.scale());
      const int y = placed.y + static_cast<int>(designY * placed.scale());
      return rows.row(y)[x];
    };
    // Drawing calls leave no pixels on this canvas, so a colour other than the background here
    // means the reduction was written into the image.
    EXPECT_NE(at(600, 540), design::win::background) << c.width << ": the reduction in the plot";
    EXPECT_EQ(at(100, 540), design::win::background) << c.width << ": the left panel has none";
    if (placed.x > 0) {
      // These are the columns touching the design on either side: the last of the left margin and
      // the first of the right one. An area drawn one pixel too wide would show here.
      EXPECT_EQ(rows.row(300)[placed.x - 1], design::win::background) << "left of the design";
      EXPECT_EQ(rows.row(300)[placed.x + placed.width], design::win::background) << "right of it";
    }
    if (placed.y > 0) {
      EXPECT_EQ(rows.row(placed.y - 1)[500], design::win::background) << "above the design";
      EXPECT_EQ(rows.row(placed.y + placed.height)[500], design::win::background) << "below it";
    }
  }
}

}  // namespace
}  // namespace orq::qelm::test_editor
