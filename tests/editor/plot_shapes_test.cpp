// The plot's shapes: the composite node curve and the outline of the reduction area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/display_mapping.h"
#include "editor/plot_shapes.h"
#include "fake_bridge.h"

namespace orq::qelm {
namespace {

using test_editor::FakeBridge;

TEST(CompositeCurve, AllNodesOffIsTheZeroLine) {
  FakeBridge bridge;
  test_editor::switchNodesOff(bridge);
  CurvePoints points;
  compositeCurve(bridge, 48000.0, points);
  EXPECT_FLOAT_EQ(points.front().x, 226.0f);
  EXPECT_FLOAT_EQ(points.back().x, 1000.0f);
  for (const PointF& p : points) EXPECT_NEAR(p.y, kZeroLevelY, 1e-3f);
}

TEST(CompositeCurve, BellPeaksAtItsGainNextToItsFrequency) {
  FakeBridge bridge;
  test_editor::switchNodesOff(bridge);
  bridge.raw[ParameterIndex::Band1On] = 1.0f;
  bridge.raw[ParameterIndex::Band1Mode] = 1.0f;  // bell
  bridge.raw[ParameterIndex::Band1Freq] = 1000.0f;
  bridge.raw[ParameterIndex::Band1Sens] = 12.0f;
  CurvePoints points;
  compositeCurve(bridge, 48000.0, points);
  const auto top = std::min_element(points.begin(), points.end(),
                                    [](PointF a, PointF b) { return a.y < b.y; });
  EXPECT_NEAR(top->y, 120.25f, 1.0f);
  EXPECT_NEAR(top->x, visual::frequencyX(1000.0), 774.0f / 160.0f);
  // Far from the bell the curve is back on the zero line.
  EXPECT_NEAR(points.front().y, kZeroLevelY, 0.5f);
}

TEST(CompositeCurve, CutsPullTheEndsDown) {
  FakeBridge bridge;  // factory: low cut at 450 Hz, high cut at 16 kHz, bands flat but band 3
  CurvePoints points;
  compositeCurve(bridge, 48000.0, points);
  EXPECT_GT(points.front().y, kZeroLevelY + 50.0f);
  EXPECT_GT(points.back().y, kZeroLevelY + 10.0f);
}

SpectrumPacket packetWith(std::initializer_list<std::pair<float, float>> frequencyAndReduction) {
  SpectrumPacket packet;
  packet.flags = kPacketHasPoints;
  packet.channelCount = 1;
  packet.sampleRate = 48000.0;
  std::size_t k = 0;
  for (const auto& [hz, db] : frequencyAndReduction) {
    packet.frequency[k] = hz;
    packet.reductionDb[0][k] = db;
    ++k;
  }
  packet.pointCount = static_cast<std::uint32_t>(k);
  return packet;
}

TEST(ReductionOutline, PointsOutsideTheBandAreIgnoredAndTheAreaStartsAtTheLeftEdge) {
  const auto outline =
      reductionOutline(packetWith({{20.0f, 3.0f}, {100.0f, 0.0f}, {1000.0f, 1.0f},
                                   {25000.0f, 3.0f}}));
  // (226, first y) in front, then two valid points: three points, two Bezier segments.
  ASSERT_EQ(outline.size(), 7u);
  EXPECT_EQ(outline[0].x, 226.0f);
  EXPECT_NEAR(outline[0].y, kZeroLevelY, 1e-3f);
  EXPECT_NEAR(outline[3].x, visual::frequencyX(100.0), 1e-3f);
  EXPECT_NEAR(outline[6].y, visual::levelY(-6.0), 1e-2f);
  EXPECT_TRUE(reductionOutline(packetWith({{1000.0f, 1.0f}, {30.0f, 1.0f}})).empty());
}

TEST(ReductionOutline, NeverRisesAboveZeroOrBelowThePlotAndStaysMonotoneBetweenPoints) {
  const auto outline = reductionOutline(
      packetWith({{60.0f, 0.0f}, {200.0f, 2.0f}, {400.0f, 2.5f}, {800.0f, 9.0f}, {1600.0f, 0.0f}}));
  ASSERT_FALSE(outline.empty());
  for (const PointF& p : outline) {
    EXPECT_GE(p.y, kZeroLevelY - 1e-3f);
    EXPECT_LE(p.y, 550.0f + 1e-3f);
  }
  // The peak at 800 Hz (clamped to the plot's bottom) has a flat tangent.
  const std::size_t peak = 3 * 4;
  EXPECT_EQ(outline[peak].y, 550.0f);
  EXPECT_EQ(outline[peak - 1].y, 550.0f);
  EXPECT_EQ(outline[peak + 1].y, 550.0f);
}

}  // namespace
}  // namespace orq::qelm
