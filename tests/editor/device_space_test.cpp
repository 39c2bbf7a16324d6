// Where a canvas's drawing lands on the device: the mirrored transform, the rectangular clip and
// the copy of pixels already drawn onto transparent ones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "editor/design/device_space.h"
#include "editor/pixel_layers.h"

namespace orq::design::win {
namespace {

TEST(DeviceSpace, TransformMirrorsTranslateScaleAndRotateAppliedFirst) {
  DeviceTransform t;
  t.scale(2.0f, 2.0f);
  // The call made last acts first on a point: (1, 1) is moved to (11, 6) and then doubled to (22,
  // 12). Scaling first would have given (12, 7).
  t.translate(10.0f, 5.0f);
  const PointF p = t.map({1.0f, 1.0f});
  EXPECT_FLOAT_EQ(p.x, 22.0f);
  EXPECT_FLOAT_EQ(p.y, 12.0f);
  EXPECT_TRUE(t.upright());
  t.rotate(-90.0f);
  EXPECT_FALSE(t.upright());
  // (1, 0) turned a quarter anticlockwise on screen is (0, -1), then moved and scaled.
  const PointF q = t.map({1.0f, 0.0f});
  EXPECT_NEAR(q.x, 20.0f, 1e-4f);
  EXPECT_NEAR(q.y, 8.0f, 1e-4f);
  // The bounds are the upright box around the turned rectangle: 4 x 2 becomes 2 x 4 by the quarter
  // turn, then 4 x 8 by the scale.
  const RectF b = t.bounds({0, 0, 4, 2});
  EXPECT_NEAR(b.width, 4.0f, 1e-4f);
  EXPECT_NEAR(b.height, 8.0f, 1e-4f);
}

TEST(DeviceSpace, ClipIsKnownOnlyWhileItIsAnUprightRectangle) {
  DeviceTransform t;
  t.scale(2.0f, 2.0f);
  DeviceClip clip;
  clip.narrow(t, {10, 10, 20, 20});  // device 20..60
  // Rectangles given to excludes are in device pixels, and touching an edge is not overlapping:
  // one ending at 20 is excluded, one ending at 21 is not, and one starting at 60 is out again.
  EXPECT_TRUE(clip.excludes({0, 0, 20, 20}));
  EXPECT_FALSE(clip.excludes({0, 0, 21, 21}));
  EXPECT_TRUE(clip.excludes({60, 30, 5, 5}));
  int l = 0, top = 0, r = 0, b = 0;
  ASSERT_TRUE(clip.wholePixels(100, 100, l, top, r, b));
  EXPECT_EQ((std::array<int, 4>{l, top, r, b}), (std::array<int, 4>{20, 20, 60, 60}));
  ASSERT_TRUE(clip.wholePixels(50, 40, l, top, r, b)) << "bounded by the target";
  EXPECT_EQ((std::array<int, 4>{l, top, r, b}), (std::array<int, 4>{20, 20, 50, 40}));

  DeviceClip half;
  // The left edge falls at 10.25 * 2 = 20.5, so no run of whole pixels describes this clip and the
  // caller gets false.
  half.narrow(t, {10.25f, 10, 20, 20});
  EXPECT_FALSE(half.wholePixels(100, 100, l, top, r, b)) << "an edge inside a pixel";

  DeviceClip turned;
  DeviceTransform rotated = t;
  rotated.rotate(30.0f);
  turned.narrow(rotated, {0, 0, 5, 5});
  // A turned rectangle cannot be held as an upright one, so the clip becomes unknown. It must then
  // exclude nothing, or drawing that is visible could be skipped.
  EXPECT_FALSE(turned.known);
  EXPECT_FALSE(turned.excludes({1000, 1000, 1, 1})) << "nothing is skipped under an unknown clip";
  DeviceClip path;
  path.forget();
  EXPECT_FALSE(path.wholePixels(100, 100, l, top, r, b));
}

// A 4 x 3 target and a 2 x 2 source with one transparent pixel.
struct CopyFixture {
  std::vector<std::uint32_t> target = std::vector<std::uint32_t>(12, 0u);
  std::array<std::uint32_t, 4> source{0xFF112233u, 0u, 0x80102030u, 0x01010101u};

  // Puts the source's top left at (x, y). The default clip is the whole target; r and b are
  // exclusive. Target pixels are numbered y * 4 + x.
  bool copy(int x, int y, int l = 0, int t = 0, int r = 4, int b = 3) {
    return copyOntoTransparent({source.data(), 2, 2, 2}, {target.data(), 4, 3, 4}, x, y, l, t, r, b);
  }
};

TEST(DeviceSpace, CopyWritesTheSourcesPixelsOntoTransparentOnesInsideTheClip) {
  CopyFixture f;
  // At (1, 0) the source's four pixels cover target pixels 1, 2, 5 and 6. Pixel 2 is occupied, yet
  // the copy still succeeds, because the source has nothing to put there.
  f.target[2] = 0xFFFFFFFFu;  // under the source's transparent pixel at (1, 0)
  ASSERT_TRUE(f.copy(1, 0));
  EXPECT_EQ(f.target[1], 0xFF112233u);
  EXPECT_EQ(f.target[2], 0xFFFFFFFFu) << "a transparent source pixel leaves the target";
  EXPECT_EQ(f.target[5], 0x80102030u);
  EXPECT_EQ(f.target[6], 0x01010101u);

  CopyFixture clipped;
  ASSERT_TRUE(clipped.copy(1, 0, 0, 1, 4, 3));  // the clip leaves out the first row
  EXPECT_EQ(clipped.target[1], 0u);
  EXPECT_EQ(clipped.target[5], 0x80102030u);

  CopyFixture outside;
  ASSERT_TRUE(outside.copy(3, 2));  // only the source's top left lands on the target
  // Row 2, column 3 is 2 * 4 + 3 = 11, the last pixel; the other three source pixels fall off the
  // edge.
  EXPECT_EQ(outside.target[11], 0xFF112233u);
}

TEST(DeviceSpace, CopyRefusesWhenAnythingLiesUnderACoveredPixel) {
  CopyFixture f;
  // Pixel 6 is the last one the source covers, so a copy that wrote while checking would already
  // have changed 1 and 5 before it refused.
  f.target[6] = 0x40000000u;
  const std::vector<std::uint32_t> before = f.target;
  EXPECT_FALSE(f.copy(1, 0));
  EXPECT_EQ(f.target, before) << "nothing written when refused";
  // A right edge of 2 leaves only column 1, that is pixels 1 and 5, and both are still
  // transparent.
  EXPECT_TRUE(f.copy(1, 0, 0, 0, 2, 3)) << "the occupied pixel outside the clip does not count";
}

TEST(DeviceSpace, LayingBlendsOverWhatLiesThereAndCopiesOntoTransparentPixels) {
  CopyFixture f;
  f.target[1] = 0xFF0000FFu;  // under the opaque source pixel
  f.target[5] = 0xFFFFFFFFu;  // under the half-transparent one
  layOnto({f.source.data(), 2, 2, 2}, {f.target.data(), 4, 3, 4}, 1, 0, 0, 0, 4, 3);
  EXPECT_EQ(f.target[1], 0xFF112233u) << "an opaque source pixel covers";
  EXPECT_EQ(f.target[2], 0u) << "a transparent source pixel leaves the target";
  EXPECT_EQ(f.target[5], qelm::overPixel(0x80102030u, 0xFFFFFFFFu));
  // Makes sure the blend differs from a plain copy, so that the check above can tell the two
  // apart.
  EXPECT_NE(f.target[5], 0x80102030u);
  EXPECT_EQ(f.target[6], 0x01010101u) << "a copy onto a transparent pixel";

  CopyFixture clipped;
  layOnto({clipped.source.data(), 2, 2, 2}, {clipped.target.data(), 4, 3, 4}, 1, 0, 0, 1, 4, 3);
  EXPECT_EQ(clipped.target[1], 0u) << "outside the clip";
  EXPECT_EQ(clipped.target[5], 0x80102030u);
}

}  // namespace
}  // namespace orq::design::win
