// Where the design lands in windows of its own shape and of others, and how pointer positions map
// back into it.
#include <gtest/gtest.h>

#include "editor/design_placement.h"

namespace orq::qelm {
namespace {

TEST(DesignPlacement, FillsWindowsOfItsShapeAndCentresItInOthers) {
  struct Case {
    int width;
    int height;
    DesignPlacement expected;
  };
  // A window within a pixel of the 1000 x 614 shape is filled whole, as with heights 613 and 615.
  // At 612 the design shrinks instead: 612 * 1000 / 614 gives 996 wide, and half of the 4 left
  // over is the offset 2. Odd remainders round down: (2000 - 307) / 2 gives 846. A side of zero or
  // less gives an empty placement.
  const Case cases[] = {
      {1000, 614, {0, 0, 1000, 614}},   {1000, 613, {0, 0, 1000, 613}},
      {1000, 615, {0, 0, 1000, 615}},   {2000, 1228, {0, 0, 2000, 1228}},
      {1000, 800, {0, 93, 1000, 614}},  {1600, 614, {300, 0, 1000, 614}},
      {1000, 612, {2, 0, 996, 612}},    {500, 2000, {0, 846, 500, 307}},
      {3000, 614, {1000, 0, 1000, 614}}, {0, 614, {}}, {1000, -1, {}},
  };
  for (const Case& c : cases) {
    const DesignPlacement p = placeDesign(c.width, c.height);
    EXPECT_EQ(p, c.expected) << c.width << " x " << c.height << " gave " << p.x << ", " << p.y
                             << ", " << p.width << " x " << p.height;
    // The floor of 0 is for the row with height -1, whose empty placement ends at 0.
    EXPECT_LE(p.x + p.width, std::max(c.width, 0));
    EXPECT_LE(p.y + p.height, std::max(c.height, 0));
  }
}

TEST(DesignPlacement, PointerPositionsMapIntoTheDesign) {
  const DesignPlacement centred = placeDesign(1600, 614);
  EXPECT_EQ(centred.toDesign(300, 0), (PointF{0, 0}));
  EXPECT_EQ(centred.toDesign(1300, 614), (PointF{1000, 614}));
  // Margins are not clamped: x 100 is 200 left of the design's edge at 300.
  EXPECT_LT(centred.toDesign(100, 10).x, 0.0f) << "the margin lies outside the design";
  const DesignPlacement doubled = placeDesign(2000, 1228);
  EXPECT_EQ(doubled.toDesign(1448, 1164), (PointF{724, 582}));
  EXPECT_EQ(doubled.scale(), 2.0f);
}

}  // namespace
}  // namespace orq::qelm
