// The drawing kit through the GDI+ canvas: what is too small to draw, where a knob points, rounded
// paths of radius 0, the font fallback, and every object it creates deleted again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "editor/design/drawing_kit.h"
#include "editor/design/gdiplus_canvas.h"
#include "editor/editor_drawing.h"

namespace orq::design::win {
namespace {

namespace flat = Gdiplus::DllExports;

// Each test draws on its own 200 x 200 image within its own GDI+ session. TearDown compares the
// number of live objects with the one taken at the start, so each test also checks that nothing it
// created is left over.
class DrawingKit : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    // Counted before the first image is made, so the fixture's own image and canvas have to be
    // gone again as well.
    live_ = liveGdiplusObjects();
    image_ = factory_.createImage(200, 200);
    ASSERT_TRUE(image_);
    canvas_ = factory_.canvasOn(*image_);
    ASSERT_TRUE(canvas_);
  }
  void TearDown() override {
    // The canvas goes before the image it draws on, and the caches before the count. All of it
    // must happen before the shutdown, because GDI+ objects cannot be deleted afterwards and
    // factory_ itself is destroyed only later.
    canvas_.reset();
    image_.reset();
    factory_.releaseCaches();
    EXPECT_EQ(liveGdiplusObjects(), live_);
    Gdiplus::GdiplusShutdown(token_);
  }

  Gdiplus::ARGB pixel(int x, int y) {
    Gdiplus::ARGB color = 0;
    flat::GdipBitmapGetPixel(static_cast<GdiplusImage&>(*image_).bitmap(), x, y, &color);
    return color;
  }
  // Looks at every second pixel in both directions, which is enough for buttons, knobs and text.
  // It relies on an image that starts, or was cleared, as fully transparent; even black drawing
  // counts, by its alpha.
  bool untouched() {
    for (int y = 0; y < 200; y += 2) {
      for (int x = 0; x < 200; x += 2) {
        if (pixel(x, y) != 0) return false;
      }
    }
    return true;
  }
  std::wstring familyName(const Font& font) {
    Gdiplus::GpFontFamily* family = nullptr;
    flat::GdipGetFamily(font.get(), &family);
    WCHAR name[LF_FACESIZE] = {};
    if (family) {
      flat::GdipGetFamilyName(family, name, LANG_NEUTRAL);
      // The family handed out by GdipGetFamily belongs to the caller.
      flat::GdipDeleteFontFamily(family);
    }
    return name;
  }

  ULONG_PTR token_ = 0;
  long live_ = 0;
  GdiplusCanvasFactory factory_;
  std::unique_ptr<qelm::Image> image_;
  std::unique_ptr<qelm::Canvas> canvas_;
};

TEST_F(DrawingKit, ButtonsTooSmallDrawNothing) {
  // 15 is too low and 10 too narrow; the same button with a height of 20 is drawn.
  drawButton(*canvas_, {10, 10, 80, 15}, L"LOW", ColorRole::Cyan, true);
  drawButton(*canvas_, {10, 10, 10, 40}, L"NARROW", ColorRole::Cyan, true);
  EXPECT_TRUE(untouched());
  drawButton(*canvas_, {10, 10, 80, 20}, L"OK", ColorRole::Amber, true);
  EXPECT_FALSE(untouched());
}

TEST_F(DrawingKit, KnobPointsWhereItsValueSays) {
  // The angle is 225 - 270 * value with the value held to 0 to 1, so 0.5 gives 90, straight up,
  // and 2.0 gives the same -45 as 1.0. NaN counts as 0.
  const std::pair<double, double> angles[] = {{0.0, 225.0}, {0.5, 90.0},   {1.0, -45.0},
                                              {2.0, -45.0}, {-1.0, 225.0}, {NAN, 225.0}};
  for (const auto& [value, angle] : angles) EXPECT_DOUBLE_EQ(knobAngle(value), angle) << value;

  // Straight up from the centre the pointer is white at 0.5 and absent at 0.
  const auto pointerAbove = [&](double value) {
    canvas_->clear(0);
    drawKnob(*canvas_, 100, 100, 60, value, ColorRole::Magenta, true);
    // Samples one pixel 45 above the centre. All three channels must be nearly white, which allows
    // for smoothed edges but rejects the knob's magenta.
    const Gdiplus::ARGB p = pixel(100, 100 - 45);
    return ((p >> 16) & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0;
  };
  EXPECT_TRUE(pointerAbove(0.5));
  EXPECT_FALSE(pointerAbove(0.0));
  EXPECT_FALSE(pointerAbove(NAN));
  // Without clearing, the knobs drawn above would hide whether size 0 draws anything.
  canvas_->clear(0);
  drawKnob(*canvas_, 100, 100, 0, 0.5, ColorRole::Cyan, false);
  EXPECT_TRUE(untouched());
}

TEST_F(DrawingKit, RoundedPathOfRadiusZeroIsARectangle) {
  qelm::Path path;
  qelm::roundedPath(path, {20, 30, 100, 50}, 0.0f);
  canvas_->fillPath(path, qelm::Paint::solid(0xFF102030));
  EXPECT_EQ(pixel(22, 32), 0xFF102030u);  // the corner is square
  EXPECT_EQ(pixel(118, 78), 0xFF102030u);
  EXPECT_EQ(pixel(125, 85), 0u);
}

TEST_F(DrawingKit, TextAlwaysFindsAFamilyAndBoldWinsOverLight) {
  const Font regular = font(false, false, 12);
  const Font bold = font(true, false, 12);
  const Font boldLight = font(true, true, 12);
  ASSERT_TRUE(regular);
  ASSERT_TRUE(bold);
  ASSERT_TRUE(boldLight);
  EXPECT_EQ(familyName(boldLight), familyName(bold));
  // Starts at a value that is no style, so a failed call cannot pass as bold.
  INT style = -1;
  flat::GdipGetFontStyle(boldLight.get(), &style);
  EXPECT_EQ(style, Gdiplus::FontStyleBold);
  EXPECT_TRUE(fontFamily(true));  // the light face, or its stand-in
  // Printed and not compared, because the family depends on the fonts installed.
  std::printf("[ measured ] text family here: %ls\n", familyName(regular).c_str());

  qelm::text(*canvas_, L"1.00 kHz", {0, 0, 200, 40}, 20, 0xFF000000, false, false,
             qelm::TextAlign::Centre);
  EXPECT_FALSE(untouched());
}

}  // namespace
}  // namespace orq::design::win
