// The per-frame pixel work: laying the overlay over a frame and filling the reduction area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "editor/pixel_layers.h"
#include "editor/plot_shapes.h"
#include "plugin/spectrum_packet.h"

namespace orq::qelm {
namespace {

// A block of pixels with rows padded past the width, so a stride mistake shows.
struct Canvas {
  int width;
  int height;
  std::ptrdiff_t stride;
  std::vector<std::uint32_t> pixels;

  Canvas(int w, int h, std::uint32_t fill)
      : width(w), height(h), stride(w + 3),
        pixels(static_cast<std::size_t>(stride * h), fill) {}
  PixelRows rows() { return {pixels.data(), width, height, stride}; }
  ConstPixelRows constRows() const { return {pixels.data(), width, height, stride}; }
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * stride + x)]; }
  std::uint32_t red(int x, int y) { return (at(x, y) >> 16) & 0xFF; }
};

// A straight outline as one Bezier segment with its control points at thirds.
std::vector<PointF> straight(PointF from, PointF to) {
  const float dx = (to.x - from.x) / 3.0f;
  const float dy = (to.y - from.y) / 3.0f;
  return {from, {from.x + dx, from.y + dy}, {from.x + 2 * dx, from.y + 2 * dy}, to};
}

// Fills the area into a frame whose background is its present content and whose overlay is
// transparent.
std::size_t fill(const ReductionArea& area, Canvas& frame) {
  const Canvas background = frame;
  Canvas overlay = frame;
  std::fill(overlay.pixels.begin(), overlay.pixels.end(), 0u);
  return fillReductionArea(area, background.constRows(), overlay.constRows(), frame.rows());
}

ReductionArea whiteArea(std::span<const PointF> outline, float scale) {
  ReductionArea area;
  area.outline = outline;
  area.bottom = 40;
  area.clip = {0, 0, 100, 40};
  area.scale = scale;
  area.topColor = 0xFFFFFFFF;
  area.bottomColor = 0xFFFFFFFF;
  area.gradientTop = 0;
  area.gradientBottom = 40;
  return area;
}

TEST(LayOver, PremultipliedSourceOverPixelByPixel) {
  struct Case {
    std::uint32_t overlay;
    std::uint32_t target;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0x00000000, 0xFF123456, 0xFF123456},  // transparent leaves the frame
      {0xFF00FF00, 0xFF123456, 0xFF00FF00},  // opaque replaces it
      {0x80404040, 0xFFFFFFFF, 0xFFBFBFBF},  // half white-ish over white: 0x40 + 0x7F
      {0x80000000, 0xFF804020, 0xFF402010},  // half black darkens by 127 / 255
      {0x33331A00, 0xFF000000, 0xFF331A00},  // over black only the overlay remains
  };
  for (const Case& c : cases) {
    Canvas overlay(5, 2, 0);
    Canvas target(5, 2, 0xFF000000);
    overlay.at(3, 1) = c.overlay;
    target.at(3, 1) = c.target;
    ASSERT_TRUE(layOver(overlay.constRows(), target.rows()));
    EXPECT_EQ(target.at(3, 1), c.expected) << std::hex << c.overlay << " over " << c.target;
    EXPECT_EQ(target.at(2, 1), 0xFF000000u);
  }
}

TEST(LayOver, WholeRowsMatchOnePixelAtATimeForEveryAlpha) {
  // Rows long enough for the batched path and a remainder, through every overlay alpha with
  // premultiplied channels up to it, over opaque targets of changing colour.
  constexpr int kWidth = 259;
  Canvas overlay(kWidth, 4, 0);
  Canvas target(kWidth, 4, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto alpha = static_cast<std::uint32_t>(x % 256);
      const auto part = [&](int k) { return alpha * static_cast<std::uint32_t>((x * 7 + y * 3 + k * 5) % 11) / 10; };
      overlay.at(x, y) = (alpha << 24) | (part(0) << 16) | (part(1) << 8) | part(2);
      target.at(x, y) = 0xFF000000u | ((static_cast<std::uint32_t>(x) * 2654435761u + static_cast<std::uint32_t>(y)) & 0xFFFFFFu);
    }
  }
  Canvas expected = target;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < kWidth; ++x) expected.at(x, y) = overPixel(overlay.at(x, y), target.at(x, y));
  }
  ASSERT_TRUE(layOver(overlay.constRows(), target.rows()));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(target.at(x, y), expected.at(x, y)) << std::hex << overlay.at(x, y) << " at " << std::dec << x;
    }
  }
}

TEST(LayOver, RefusesLayersOfAnotherSize) {
  Canvas overlay(4, 2, 0xFFFFFFFF);
  Canvas target(5, 2, 0xFF000000);
  EXPECT_FALSE(layOver(overlay.constRows(), target.rows()));
  EXPECT_FALSE(copyLayer(overlay.constRows(), target.rows()));
  EXPECT_EQ(target.at(0, 0), 0xFF000000u);
}

TEST(CopyLayer, CopiesRowsAcrossStrides) {
  Canvas from(6, 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) from.at(x, y) = 0xFF000000u + static_cast<std::uint32_t>(16 * y + x);
  Canvas to(6, 3, 0);
  to.stride = 9;
  to.pixels.assign(27, 0xDEADBEEF);
  ASSERT_TRUE(copyLayer(from.constRows(), to.rows()));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(to.at(x, y), from.at(x, y));
    EXPECT_EQ(to.at(6, y), 0xDEADBEEFu);  // padding untouched
  }
}

TEST(ReductionArea, FlatEdgeFillsWholeRowsAndHalfCoversTheRowItSplits) {
  struct Case {
    float edge;
    float scale;
    int firstFullRow;
    int partialRow;        // -1: none
    std::uint32_t partial; // red of the partial row
  };
  const Case cases[] = {
      {10.0f, 1.0f, 10, -1, 0},
      {10.5f, 1.0f, 11, 10, 128},
      {10.0f, 2.0f, 20, -1, 0},
      {10.25f, 2.0f, 21, 20, 128},
      {10.25f, 1.0f, 11, 10, 191},
  };
  for (const Case& c : cases) {
    const std::vector<PointF> outline = straight({10, c.edge}, {50, c.edge});
    Canvas frame(static_cast<int>(100 * c.scale), static_cast<int>(40 * c.scale), 0xFF000000);
    fill(whiteArea(outline, c.scale), frame);
    const int x = static_cast<int>(30 * c.scale);
    const int bottom = static_cast<int>(40 * c.scale);
    SCOPED_TRACE(testing::Message() << "edge " << c.edge << " scale " << c.scale);
    const int aboveEdge = c.partialRow >= 0 ? c.partialRow - 1 : c.firstFullRow - 1;
    EXPECT_EQ(frame.red(x, aboveEdge), 0u);
    if (c.partialRow >= 0) {
      EXPECT_NEAR(frame.red(x, c.partialRow), c.partial, 2.0);
    }
    for (int y = c.firstFullRow; y < bottom; ++y) ASSERT_EQ(frame.at(x, y), 0xFFFFFFFFu) << y;
    // Left of the outline's start and right of its end nothing is drawn.
    EXPECT_EQ(frame.red(static_cast<int>(10 * c.scale) - 1, bottom - 1), 0u);
    EXPECT_EQ(frame.red(static_cast<int>(50 * c.scale), bottom - 1), 0u);
  }
}

TEST(ReductionArea, CoveredAmountMatchesTheAreaUnderASteepPeak) {
  // A narrow peak rising 25 units over 2 units of x: its edge pixels need real anti-aliasing.
  const std::vector<PointF> outline = {{10, 38},     {12, 38},   {14, 38},   {16, 38},
                                       {16.67f, 30}, {17.33f, 13}, {18, 13}, {18.67f, 13},
                                       {19.33f, 30}, {20, 38},   {24, 38},   {28, 38},
                                       {32, 38}};
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    Canvas frame(static_cast<int>(100 * scale), static_cast<int>(40 * scale), 0xFF000000);
    fill(whiteArea(outline, scale), frame);
    double covered = 0.0;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) covered += frame.red(x, y) / 255.0;
    // The same area integrated independently: each segment's cubic sampled finely.
    double expected = 0.0;
    for (std::size_t k = 0; k + 3 < outline.size(); k += 3) {
      const int steps = 4000;
      for (int n = 0; n < steps; ++n) {
        const double t = (n + 0.5) / steps;
        const double u = 1.0 - t;
        const auto at = [&](std::size_t i) { return static_cast<double>(outline[k + i].y); };
        const double y = u * u * u * at(0) + 3 * u * u * t * at(1) + 3 * u * t * t * at(2) +
                         t * t * t * at(3);
        expected += (40.0 - y) * static_cast<double>(outline[k + 3].x - outline[k].x) / steps;
      }
    }
    expected *= static_cast<double>(scale) * static_cast<double>(scale);
    EXPECT_NEAR(covered, expected, expected * 0.01) << "scale " << scale;
  }
}

TEST(ReductionArea, RunsFromTopColourToBottomColourAndStaysInsideTheClip) {
  const std::vector<PointF> outline = straight({0, 0}, {100, 0});
  ReductionArea area = whiteArea(outline, 1.0f);
  area.topColor = 0xFF0000FF;
  area.bottomColor = 0xFFFF0000;
  area.clip = {20, 5, 60, 30};
  Canvas frame(100, 40, 0xFF000000);
  fill(area, frame);
  EXPECT_EQ(frame.at(19, 20), 0xFF000000u);
  EXPECT_EQ(frame.at(80, 20), 0xFF000000u);
  EXPECT_EQ(frame.at(50, 4), 0xFF000000u);
  EXPECT_EQ(frame.at(50, 35), 0xFF000000u);
  // Row 5's centre lies 5.5 / 40 of the way down, row 34's 34.5 / 40.
  const auto red = [&](int y) { return static_cast<double>(frame.red(50, y)); };
  const auto blue = [&](int y) { return static_cast<double>(frame.at(50, y) & 0xFF); };
  EXPECT_NEAR(red(5), 255 * 5.5 / 40, 2.0);
  EXPECT_NEAR(blue(5), 255 * 34.5 / 40, 2.0);
  EXPECT_NEAR(red(34), 255 * 34.5 / 40, 2.0);
  EXPECT_NEAR(blue(34), 255 * 5.5 / 40, 2.0);
}

TEST(ReductionArea, LiesBetweenTheBackgroundAndTheOverlay) {
  // The frame holds the overlay over the background; the area goes between the two, also where
  // its edge covers a pixel partly.
  const std::vector<PointF> outline = straight({0, 10.5f}, {100, 10.5f});
  Canvas background(100, 40, 0xFF000000);
  Canvas overlay(100, 40, 0);
  overlay.at(30, 20) = 0x80000000;  // half black over the fill
  overlay.at(30, 10) = 0x80000000;  // half black over the half-covered edge row
  overlay.at(30, 5) = 0x80404040;   // above the area: only the frame's own pixel stays
  Canvas frame(100, 40, 0xFF000000);
  ASSERT_TRUE(layOver(overlay.constRows(), frame.rows()));
  const std::uint32_t above = frame.at(30, 5);
  fillReductionArea(whiteArea(outline, 1.0f), background.constRows(), overlay.constRows(),
                    frame.rows());
  EXPECT_EQ(frame.at(30, 20), 0xFF7F7F7Fu);  // white fill darkened by the overlay
  EXPECT_NEAR(frame.red(30, 10), 64.0, 2.0);  // half white, then half black over it
  EXPECT_EQ(frame.at(30, 5), above);
  EXPECT_EQ(frame.at(31, 20), 0xFFFFFFFFu);
  // Layers of another size than the frame draw nothing.
  Canvas small(50, 40, 0);
  EXPECT_EQ(fillReductionArea(whiteArea(outline, 1.0f), small.constRows(), overlay.constRows(),
                              frame.rows()),
            0u);
}

TEST(ReductionArea, DrawsNothingForDegenerateInput) {
  const std::vector<PointF> outline = straight({10, 10}, {50, 10});
  struct Case {
    std::size_t points;
    float scale;
  };
  const Case cases[] = {{3, 1.0f}, {0, 1.0f}, {4, 0.0f}, {4, -1.0f}, {4, NAN}, {4, INFINITY}};
  for (const Case& c : cases) {
    ReductionArea area = whiteArea(std::span(outline).first(c.points), c.scale);
    Canvas frame(100, 40, 0xFF000000);
    EXPECT_EQ(fill(area, frame), 0u);
    for (const std::uint32_t p : frame.pixels) ASSERT_EQ(p, 0xFF000000u);
  }
}

TEST(ReductionArea, TheDisplaysOutlineFillsBelowItsPoints) {
  // A packet with one resonance: the area's edge dips under it and keeps to the 0 dB line
  // elsewhere.
  SpectrumPacket packet{};
  packet.pointCount = 400;
  packet.channelCount = 1;
  packet.sampleRate = 48000.0;
  for (std::size_t k = 0; k < 400; ++k) {
    packet.frequency[k] = 40.0f * std::pow(600.0f, static_cast<float>(k) / 399.0f);
    const double d = (static_cast<double>(k) - 200.0) / 6.0;
    packet.reductionDb[0][k] = static_cast<float>(3.0 * std::exp(-d * d));
  }
  const std::vector<PointF> outline = reductionOutline(packet);
  ASSERT_GE(outline.size(), 4u);
  ReductionArea area = whiteArea(outline, 1.0f);
  area.bottom = 550;
  area.clip = {226, 63, 774, 487};
  Canvas frame(1000, 614, 0xFF000000);
  fill(area, frame);
  PointF peak = outline.front();  // the outline's lowest point, at the resonance
  for (std::size_t k = 0; k < outline.size(); k += 3) {
    if (outline[k].y > peak.y) peak = outline[k];
  }
  ASSERT_GT(peak.y, kZeroLevelY + 50.0f);
  const int x = static_cast<int>(peak.x);
  const auto topOfColumn = [&](int column) {
    for (int y = 63; y < 550; ++y)
      if (frame.red(column, y) > 127) return y;
    return 550;
  };
  EXPECT_NEAR(topOfColumn(x), peak.y, 2.0);
  EXPECT_NEAR(topOfColumn(300), kZeroLevelY, 1.0);  // no reduction far from the resonance
  EXPECT_EQ(frame.at(x, 549), 0xFFFFFFFFu);
  EXPECT_EQ(frame.red(x, 550), 0u);
}

}  // namespace
}  // namespace orq::qelm
