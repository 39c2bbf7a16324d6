// The display's ballistics: which packets it takes, how the shown reduction eases toward the
// newest one, and which node the mouse hovers.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/spectrum_display.h"
#include "editor/widget_layout.h"

namespace orq::qelm {
namespace {

SpectrumPacket packet(std::uint64_t sequence, float reduction, std::uint32_t points = 768) {
  SpectrumPacket p;
  p.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  p.pointCount = points;
  p.channelCount = 2;
  p.sampleRate = 48000.0;
  p.sequence = sequence;
  for (auto& row : p.reductionDb) row.fill(reduction);
  return p;
}

TEST(SpectrumDisplay, RefusesPacketsItCannotShow) {
  struct Case {
    const char* name;
    void (*spoil)(SpectrumPacket&);
  };
  const Case cases[] = {
      {"no points flag", [](SpectrumPacket& p) { p.flags = kPacketHasRawState | kPacketHasPeak; }},
      {"nothing valid", [](SpectrumPacket& p) { p.flags = 0; }},
      {"one point", [](SpectrumPacket& p) { p.pointCount = 1; }},
      {"too many points", [](SpectrumPacket& p) { p.pointCount = 769; }},
      {"three channels", [](SpectrumPacket& p) { p.channelCount = 3; }},
      {"no channels", [](SpectrumPacket& p) { p.channelCount = 0; }},
      {"zero rate", [](SpectrumPacket& p) { p.sampleRate = 0.0; }},
      {"NaN rate", [](SpectrumPacket& p) { p.sampleRate = std::nan(""); }},
      {"infinite rate", [](SpectrumPacket& p) { p.sampleRate = INFINITY; }},
  };
  for (const Case& c : cases) {
    SpectrumDisplay display;
    SpectrumPacket p = packet(1, 2.0f);
    c.spoil(p);
    EXPECT_FALSE(takePacket(display, p).changed) << c.name;
    EXPECT_FALSE(display.haveSpectrum) << c.name;
  }
}

TEST(SpectrumDisplay, FirstPacketStartsFromNoReductionAndEasesTowardIt) {
  SpectrumDisplay display;
  const PacketUpdate update = takePacket(display, packet(1, 2.0f));
  EXPECT_TRUE(update.changed);
  EXPECT_FALSE(update.sampleRateChanged);  // 48 kHz is the rate assumed before any packet
  EXPECT_EQ(display.displayPacket.reductionDb[1][5], 0.0f);
  easeReduction(display, 1.0 / 60.0);
  const float afterOne = display.displayPacket.reductionDb[1][5];
  EXPECT_NEAR(afterOne, 2.0 * (1.0 - std::exp(-(1.0 / 60.0) / 0.006)), 1e-5);
  // Falling is slower than rising.
  takePacket(display, packet(2, 0.0f));
  easeReduction(display, 1.0 / 60.0);
  EXPECT_NEAR(display.displayPacket.reductionDb[0][5],
              static_cast<double>(afterOne) * std::exp(-(1.0 / 60.0) / 0.045), 1e-5);
}

TEST(SpectrumDisplay, AHeldSpectrumComesToRestAndANewOneMovesAgain) {
  SpectrumDisplay display;
  EXPECT_FALSE(easeReduction(display, 1.0 / 60.0));  // nothing to show
  takePacket(display, packet(1, 12.0f));
  int frames = 0;
  while (easeReduction(display, 1.0 / 60.0)) ASSERT_LT(++frames, 120);
  EXPECT_GT(frames, 0);
  EXPECT_EQ(display.displayPacket.reductionDb[0][5], 12.0f);
  EXPECT_EQ(display.displayPacket.reductionDb[1][5], 12.0f);
  EXPECT_FALSE(easeReduction(display, 1.0 / 60.0));
  // Falling to zero settles too, and lands on zero exactly.
  takePacket(display, packet(2, 0.0f));
  EXPECT_TRUE(easeReduction(display, 1.0 / 60.0));
  frames = 0;
  while (easeReduction(display, 1.0 / 60.0)) ASSERT_LT(++frames, 120);
  EXPECT_EQ(display.displayPacket.reductionDb[0][5], 0.0f);
}

TEST(SpectrumDisplay, RepeatsAreSkippedAndANewShapeRestartsFromZero) {
  SpectrumDisplay display;
  takePacket(display, packet(1, 2.0f));
  easeReduction(display, 0.1);
  const float shown = display.displayPacket.reductionDb[0][0];
  ASSERT_GT(shown, 1.9f);
  // A repeat of sequence 1 with other contents is skipped: the animation keeps its target.
  EXPECT_FALSE(takePacket(display, packet(1, 0.0f)).changed);
  EXPECT_EQ(display.latestPacket.reductionDb[0][0], 2.0f);
  // Same shape: the shown values stay and ease on.
  EXPECT_TRUE(takePacket(display, packet(2, 3.0f)).changed);
  EXPECT_EQ(display.displayPacket.reductionDb[0][0], shown);
  // Another point count restarts from zero.
  EXPECT_TRUE(takePacket(display, packet(3, 3.0f, 512)).changed);
  EXPECT_EQ(display.displayPacket.reductionDb[0][0], 0.0f);
  // Another rate restarts too and marks the curves for recomputation.
  SpectrumPacket faster = packet(4, 3.0f, 512);
  faster.sampleRate = 96000.0;
  easeReduction(display, 0.1);
  const PacketUpdate update = takePacket(display, faster);
  EXPECT_TRUE(update.sampleRateChanged);
  EXPECT_EQ(display.displayPacket.reductionDb[0][0], 0.0f);
  EXPECT_EQ(display.spectrumSampleRate, 96000.0);
}

TEST(SpectrumDisplay, LongPausesStepAtMostATenthOfASecond) {
  EXPECT_EQ(animationStep(5.0), 0.1);
  EXPECT_EQ(animationStep(-1.0), 0.0);
  EXPECT_EQ(animationStep(std::nan("")), 0.0);
  SpectrumDisplay display;
  takePacket(display, packet(1, 0.0f));
  display.displayPacket.reductionDb[0].fill(3.0f);
  easeReduction(display, animationStep(5.0));
  EXPECT_NEAR(display.displayPacket.reductionDb[0][0], 3.0 * std::exp(-0.1 / 0.045), 1e-5);
}

TEST(Hover, NearestNodeWithinEighteenUnitsOutsideOpenPanels) {
  std::array<PointF, 6> nodes{};
  for (std::size_t n = 0; n < 6; ++n) nodes[n] = {300.0f + 100.0f * static_cast<float>(n), 200.0f};
  EXPECT_EQ(hoveredNode({410.0f, 205.0f}, -1, 0, nodes), 1);
  EXPECT_EQ(hoveredNode({418.0f, 200.0f}, -1, 0, nodes), -1);  // exactly 18 away
  nodes[2] = nodes[1];
  EXPECT_EQ(hoveredNode({400.0f, 200.0f}, -1, 0, nodes), 1);  // tie: the first
  // Inside the node panel or an open tab's panel no node is hovered.
  nodes[3] = {500.0f, 480.0f};
  EXPECT_EQ(hoveredNode({500.0f, 480.0f}, -1, 0, nodes), 3);
  EXPECT_EQ(hoveredNode({500.0f, 480.0f}, 2, 0, nodes), -1);
  nodes[0] = {300.0f, 100.0f};
  EXPECT_EQ(hoveredNode({300.0f, 100.0f}, -1, 1, nodes), -1);
  EXPECT_EQ(hoveredNode({300.0f, 100.0f}, -1, 3, nodes), 0);
}

TEST(Hover, AmountsFollowTheHoveredNodeAndReportMovement) {
  std::array<float, 6> hover{};
  EXPECT_TRUE(easeHover(hover, 2, 1.0 / 60.0));
  EXPECT_NEAR(hover[2], 1.0 - std::exp(-(1.0 / 60.0) / 0.045), 1e-6);
  EXPECT_EQ(hover[0], 0.0f);
  for (int i = 0; i < 200; ++i) easeHover(hover, 2, 0.1);
  EXPECT_FALSE(easeHover(hover, 2, 0.1));  // settled
  EXPECT_FALSE(easeHover(hover, 2, 0.0));
}

}  // namespace
}  // namespace orq::qelm
