// The cairo canvas keeps the conventions every canvas back end keeps: premultiplied 0xAARRGGBB
// images, pixel centres at +0.5, colours blended over, mirrored linear and elliptical radial
// gradients, clockwise angles, save and restore of transform and clip, text in the fallback
// families, and images drawn from their pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "editor/linux/cairo_canvas.h"

namespace orq::qelm {
namespace {

struct Drawn {
  CairoCanvasFactory factory;
  std::unique_ptr<Image> image;
  std::unique_ptr<Canvas> canvas;

  Drawn(int width, int height) : image(factory.createImage(width, height)) {
    if (image) canvas = factory.canvasOn(*image);
  }
  // Ends the drawing and reads one pixel.
  std::uint32_t at(int x, int y) {
    canvas.reset();
    const ImagePixels pixels(*image, false);
    return pixels.locked() ? pixels.constRows().row(y)[x] : 0xDEADBEEFu;
  }
  // Ends the drawing and counts the pixels of a region that are not transparent.
  int inked(int x0, int y0, int x1, int y1) {
    canvas.reset();
    const ImagePixels pixels(*image, false);
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) count += (pixels.constRows().row(y)[x] >> 24) != 0;
    }
    return count;
  }
};

bool near(std::uint32_t pixel, std::uint32_t want, int tolerance = 2) {
  for (const int shift : {0, 8, 16, 24}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((want >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

TEST(CairoCanvas, ImagesStartTransparentAndRefuseNoSize) {
  CairoCanvasFactory factory;
  EXPECT_FALSE(factory.createImage(0, 10));
  EXPECT_FALSE(factory.createImage(10, -1));
  Drawn d(4, 4);
  ASSERT_TRUE(d.canvas);
  EXPECT_EQ(d.at(3, 3), 0u);
}

TEST(CairoCanvas, RectanglesCoverWholePixelsUnderTheTransformAndBlendOver) {
  Drawn d(8, 8);
  ASSERT_TRUE(d.canvas);
  d.canvas->translate(1, 1);
  d.canvas->scale(2, 2);
  d.canvas->fillRect({0, 0, 1, 1}, Paint::solid(0xFF204080));  // pixels 1..2 in both directions
  d.canvas->fillRect({1, 1, 1, 1}, Paint::solid(0x80FF0000));  // half red over transparent
  EXPECT_EQ(d.at(1, 1), 0xFF204080u);
  EXPECT_EQ(d.at(2, 2), 0xFF204080u);
  EXPECT_EQ(d.at(0, 0), 0u);
  EXPECT_EQ(d.at(3, 1), 0u);
  EXPECT_TRUE(near(d.at(3, 3), 0x80800000u));  // premultiplied
}

TEST(CairoCanvas, ClipAndTransformComeBackWithRestoreAndClearIgnoresTheTransform) {
  Drawn d(10, 10);
  ASSERT_TRUE(d.canvas);
  d.canvas->restore();  // nothing saved: no effect
  d.canvas->save();
  d.canvas->clipRect({0, 0, 5, 10});
  d.canvas->translate(100, 100);
  d.canvas->clear(0xFF00FF00);  // the left half only, whatever the transform
  d.canvas->restore();
  d.canvas->fillRect({8, 0, 2, 2}, Paint::solid(0xFF0000FF));  // outside the old clip, untranslated
  EXPECT_EQ(d.at(2, 5), 0xFF00FF00u);
  EXPECT_EQ(d.at(7, 5), 0u);
  EXPECT_EQ(d.at(9, 1), 0xFF0000FFu);
}

TEST(CairoCanvas, LinearGradientsRunBetweenTheirEndsAndMirrorBeyond) {
  Drawn d(40, 1);
  ASSERT_TRUE(d.canvas);
  d.canvas->fillRect({0, 0, 40, 1}, Paint::linear({10, 0}, {20, 0}, 0xFF000000, 0xFFC8C8C8));
  EXPECT_TRUE(near(d.at(10, 0), 0xFF000000u, 12));
  EXPECT_TRUE(near(d.at(15, 0), 0xFF646464u, 12));
  EXPECT_TRUE(near(d.at(19, 0), 0xFFC8C8C8u, 12));
  // Mirrored: the pixel centred 5.5 past the end, and the one 4.5 before the start, look like
  // the one centred at 14.5.
  EXPECT_TRUE(near(d.at(25, 0), d.at(14, 0), 2));
  EXPECT_TRUE(near(d.at(5, 0), d.at(14, 0), 2));
}

TEST(CairoCanvas, RadialPaintShadesFromItsCentrePointToTheEllipseAndNotBeyond) {
  Drawn d(40, 20);
  ASSERT_TRUE(d.canvas);
  // An ellipse 40 x 20 whose centre colour sits off-centre, as a knob's drop shadow.
  const Paint shade = Paint::radial({0, 0, 40, 20}, {10, 10}, 0xFFFFFFFF, 0xFF000000);
  d.canvas->fillRect({0, 0, 40, 20}, shade);
  const std::uint32_t centre = d.at(10, 10);
  EXPECT_GT(centre & 0xFF, 0xF0u);
  EXPECT_LT(d.at(38, 10) & 0xFF, 0x30u);   // next to the ellipse's right end
  EXPECT_EQ(d.at(0, 0) >> 24, 0u);         // the corner lies outside the ellipse
  // Halfway along the ray to the right it is about half way between the colours.
  EXPECT_NEAR(static_cast<int>(d.at(25, 10) & 0xFF), 0x80, 0x18);
}

TEST(CairoCanvas, ArcsTurnClockwiseOnScreen) {
  struct ArcCase {
    float start;
    float sweep;
    int x;  // a pixel on the arc
    int y;
  };
  // A circle of radius 10 about (20, 20): 0 degrees to the right, 90 down.
  for (const ArcCase& a : {ArcCase{0, 90, 27, 27}, ArcCase{180, 90, 13, 13},
                           ArcCase{0, -90, 27, 13}}) {
    SCOPED_TRACE(testing::Message() << a.start << " sweeping " << a.sweep);
    Drawn d(40, 40);
    ASSERT_TRUE(d.canvas);
    d.canvas->strokeArc({10, 10, 20, 20}, a.start, a.sweep, Stroke::solid(0xFFFFFFFF, 2));
    EXPECT_GT(d.inked(a.x - 1, a.y - 1, a.x + 2, a.y + 2), 0);
    // The opposite quadrant stays empty.
    EXPECT_EQ(d.inked(40 - a.x - 1, 40 - a.y - 1, 40 - a.x + 2, 40 - a.y + 2), 0);
  }
}

TEST(CairoCanvas, RoundedRectanglesOfRadiusZeroAreRectanglesAndBreakNothing) {
  Drawn d(10, 10);
  ASSERT_TRUE(d.canvas);
  d.canvas->fillRoundedRect({2, 2, 6, 6}, 0.0f, Paint::solid(0xFFFFFFFF));
  d.canvas->fillRect({0, 0, 1, 1}, Paint::solid(0xFF00FF00));  // the canvas still draws
  EXPECT_EQ(d.at(2, 2), 0xFFFFFFFFu);  // square corner
  EXPECT_EQ(d.at(7, 7), 0xFFFFFFFFu);
  EXPECT_EQ(d.at(1, 1), 0u);
  EXPECT_EQ(d.at(0, 0), 0xFF00FF00u);
}

TEST(CairoCanvas, TextIsDrawnInTheFallbackFamilyWhereItsAlignmentPutsIt) {
  // This system has none of the Windows families: Liberation Sans stands in, as under Wine.
  EXPECT_STREQ(fontFamilyFor(FontWeight::Regular), "Liberation Sans");
  EXPECT_STREQ(fontFamilyFor(FontWeight::Light), "Liberation Sans");

  struct AlignCase {
    TextAlign align;
    int inkFrom;  // the third of the 300-unit box the text lies in
  };
  for (const AlignCase& a : {AlignCase{TextAlign::Near, 0}, AlignCase{TextAlign::Centre, 100},
                             AlignCase{TextAlign::Far, 200}}) {
    Drawn d(300, 40);
    ASSERT_TRUE(d.canvas);
    d.canvas->text(L"MIX", {0, 0, 300, 40}, {14.0f, 0xFF000000, FontWeight::Regular, a.align});
    const int inThird = d.inked(a.inkFrom, 0, a.inkFrom + 100, 40);
    EXPECT_GT(inThird, 20) << static_cast<int>(a.align);
    EXPECT_EQ(d.inked(0, 0, 300, 40), inThird) << "ink outside the expected third";
    // Centred vertically: the ink lies around the middle row.
    EXPECT_EQ(d.inked(0, 0, 300, 12) + d.inked(0, 29, 300, 40), 0);
  }

  Drawn d(10, 10);
  ASSERT_TRUE(d.canvas);
  const float regular = d.canvas->measureText(L"REALTIME", 10.0f, FontWeight::Regular);
  EXPECT_GT(regular, 30.0f);
  EXPECT_LT(regular, 60.0f);
  EXPECT_GT(d.canvas->measureText(L"REALTIME", 10.0f, FontWeight::Bold), regular);
  EXPECT_NEAR(d.canvas->measureText(L"REALTIME", 20.0f, FontWeight::Regular), 2 * regular, 0.5f);
  // Text outlines: the path's bounds start at the padded origin and are as wide as the advance.
  Path logo;
  logo.text(L"plyvo", {0, 0}, 27.0f, FontWeight::Bold);
  const RectF bounds = d.canvas->pathBounds(logo);
  EXPECT_NEAR(bounds.x, 27.0f / 6.0f, 3.0f);
  EXPECT_NEAR(bounds.width, d.canvas->measureText(L"plyvo", 27.0f, FontWeight::Bold), 6.0f);
  EXPECT_GT(bounds.height, 15.0f);
}

TEST(CairoCanvas, ImagesAreDrawnFromTheirPixelsScaledIntoTheDestination) {
  CairoCanvasFactory factory;
  std::unique_ptr<Image> source = factory.createImage(2, 2);
  ASSERT_TRUE(source);
  {
    const ImagePixels pixels(*source, true);
    ASSERT_TRUE(pixels.locked());
    pixels.rows().row(0)[0] = 0xFFFF0000;
    pixels.rows().row(0)[1] = 0xFF00FF00;
    pixels.rows().row(1)[0] = 0xFF0000FF;
    pixels.rows().row(1)[1] = 0x80000000;  // premultiplied half black
  }
  Drawn d(8, 8);
  ASSERT_TRUE(d.canvas);
  d.canvas->fillRect({0, 0, 8, 8}, Paint::solid(0xFFFFFFFF));
  d.canvas->drawImage(*source, {0, 0, 8, 8});
  EXPECT_TRUE(near(d.at(1, 1), 0xFFFF0000u, 4)) << std::hex << d.at(1, 1);
  EXPECT_TRUE(near(d.at(6, 1), 0xFF00FF00u, 4));
  EXPECT_TRUE(near(d.at(1, 6), 0xFF0000FFu, 4));
  EXPECT_TRUE(near(d.at(6, 6), 0xFF7F7F7Fu, 4));  // half black over white
}

}  // namespace
}  // namespace orq::qelm
