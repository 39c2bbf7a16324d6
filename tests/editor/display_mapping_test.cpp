// The plot's warped frequency and level axes: anchors, inverses, clamping, the reduction scale and
// the grid labels.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/display_mapping.h"

namespace orq::qelm::visual {
namespace {

TEST(FrequencyPresentation, AnchorsSitAtTheirReferencePixelsWithMonotoneSlopes) {
  const FrequencyPresentation& p = frequencyPresentation();
  // Slopes of the monotone cubic rule, as the table rounds them.
  const double slopes[] = {0.042589, 0.056936, 0.090610, 0.115809, 0.139506, 0.162706,
                           0.184825, 0.206346, 0.227855, 0.243974, 0.247557};
  for (std::size_t k = 0; k < kFrequencyAnchors; ++k) {
    // The slopes are listed to six places, so half a unit of the last place is the tolerance.
    EXPECT_NEAR(p.slope[k], slopes[k], 5e-7) << k;
    // The anchors are stored as logarithms of the frequency, hence the exp before asking for the
    // position.
    EXPECT_NEAR(presentationPosition(std::exp(p.logFrequency[k])), p.position[k], 1e-12) << k;
  }
  EXPECT_NEAR(presentationPosition(1000.0), 262.0 / 706.0, 1e-12);
  EXPECT_EQ(presentationPosition(10.0), 0.0);
  EXPECT_EQ(presentationPosition(20.0), 0.0);
  EXPECT_EQ(presentationPosition(30000.0), 1.0);
}

TEST(FrequencyPresentation, InverseReturnsTheFrequencyAcrossTheAxis) {
  double previous = -1.0;
  // Steps of 1 % take about 700 samples from 20 Hz to 20 kHz. The position has to grow at each of
  // them, since a flat stretch would leave the inverse without a single answer.
  for (double f = 20.0; f <= 20000.0; f *= 1.01) {
    const double position = presentationPosition(f);
    EXPECT_GT(position, previous) << f;  // strictly increasing
    previous = position;
    EXPECT_NEAR(presentationFrequency(position) / f, 1.0, 1e-9) << f;
  }
  // Positions outside 0 to 1 are held at the ends of the axis, and NaN counts as the low end.
  EXPECT_NEAR(presentationFrequency(-1.0), 20.0, 1e-9);
  EXPECT_NEAR(presentationFrequency(2.0), 20000.0, 1e-6);
  EXPECT_NEAR(presentationFrequency(std::nan("")), 20.0, 1e-9);
}

TEST(LevelCurve, AnchorsExtensionsAndScreenPositions) {
  const double anchors[][2] = {{-18, 241.5}, {-12, 180.5}, {-6, 96.5},    {0, 0},
                               {6, -91},     {12, -161.5}, {18, -207.5}};
  // Offsets grow downwards as on screen, so cuts are positive and boosts negative.
  for (const auto& [u, l] : anchors) EXPECT_NEAR(levelCurve(u), l, 1e-12) << u;
  // Straight extensions with the end secants beyond +-18 dB.
  EXPECT_NEAR(levelCurve(-24.0), 241.5 + 6 * 10.166666666666666, 1e-9);
  // The end secant is (207.5 - 161.5) / 6 = 7.667 per dB, so 6 dB past the last anchor the curve
  // reaches -253.5.
  EXPECT_NEAR(levelCurve(24.0), -207.5 - 6 * 7.666666666666667, 1e-9);
  // levelY puts 0 dB at 277.45 and adds the curve's offset times about 0.973: for -18 dB, 241.5
  // becomes 235.07 and the line lands at 512.52.
  EXPECT_NEAR(levelY(0.0), 277.45248, 1e-4);
  EXPECT_NEAR(levelY(-18.0), 512.52, 0.01);  // values rounded to two places
  EXPECT_NEAR(levelY(18.0), 75.48, 0.01);
  EXPECT_NEAR(levelY(6.0), 188.87, 1e-2);
}

TEST(ReductionScale, ReductionsAreShownSixTimesMagnifiedBelowTheZeroLine) {
  EXPECT_NEAR(reductionY(0, 18, 38, 512), 277.45248, 1e-4);
  // A negative reduction is treated as none, so the curve does not rise above the zero line.
  EXPECT_EQ(reductionY(-3, 18, 38, 512), reductionY(0, 18, 38, 512));
  // Reductions go through the level axis with six times their size and the sign turned: 3 dB lies
  // where -18 dB does, 1 dB where -6 dB does.
  EXPECT_NEAR(reductionY(3, 18, 38, 512), levelY(-18.0), 1e-4);
  EXPECT_NEAR(reductionY(1, 18, 38, 512), levelY(-6.0), 1e-3);
  // The plot's lower edge is about 3.63 dB of reduction.
  EXPECT_NEAR(reductionY(3.63, 18, 38, 512), 550.0, 0.5);
}

TEST(ReductionScale, EqAtYInvertsTheLevelAxisWithoutClamping) {
  EXPECT_NEAR(eqAtY(277.45248, 18, 38, 512), 0.0, 1e-6);
  for (const double u : {-12.0, -3.5, 6.0, 12.0}) {
    EXPECT_NEAR(eqAtY(levelY(u), 18, 38, 512), u, 1e-4) << u;
  }
  // The top of the design lies about 285 curve units above zero. That is past the 207.5 of the
  // last anchor, and the straight extension makes it roughly 28 dB.
  const float above = eqAtY(0.0, 18, 38, 512);
  EXPECT_GT(above, 18.0f);
  EXPECT_LE(above, 96.0f);
}

TEST(Grid, LabelsAndPositions) {
  const wchar_t* frequencyTexts[] = {L"63", L"125", L"250", L"500", L"1k",
                                     L"2k", L"4k",  L"8k",  L"16k"};
  // The grid's size drives the loop, so the list of texts must keep the same order and have at
  // least as many entries; the same holds for the levels below.
  for (std::size_t k = 0; k < gridFrequencies.size(); ++k) {
    EXPECT_EQ(frequencyLabel(gridFrequencies[k]), frequencyTexts[k]);
  }
  const wchar_t* levelTexts[] = {L"-18", L"-12", L"-6", L"0", L"6", L"12", L"18"};
  for (std::size_t k = 0; k < gridLevels.size(); ++k) {
    EXPECT_EQ(levelLabel(gridLevels[k]), levelTexts[k]);
    const float y = levelY(gridLevels[k]);
    EXPECT_TRUE(y >= 63.0f && y <= 550.0f) << y;  // every level line is drawn
  }
  // The plot starts at x = 226 and is 774 wide, which puts 1 kHz at about 513.2.
  EXPECT_NEAR(frequencyX(1000.0), 226.0 + 774.0 * 262.0 / 706.0, 1e-3);
}

}  // namespace
}  // namespace orq::qelm::visual
