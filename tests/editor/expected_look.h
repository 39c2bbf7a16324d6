#pragma once
// What the editor shows at a few points, whichever shell draws it, with only band 1 on as a flat
// bell at 1 kHz: the panels, the curve on the 0 dB line, the band's coloured handle and the
// switched-off low cut's grey one. Image is any capture with at(x, y) giving 0xRRGGBB.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "editor/display_mapping.h"
#include "editor/pixel_checks.h"
#include "editor/widget_layout.h"

namespace orq::qelm::test_editor {

template <class Image>
void expectTheEditorLook(const Image& image, double scale, double lowCutHz) {
  struct Panel {
    const char* name;
    double x;
    double y;
    std::uint32_t color;
  };
  const Panel panels[] = {{"left panel", 180, 20, 0xE1E5E2},
                          {"header", 600, 10, 0xEFF2F0},
                          {"footer", 400, 600, 0xDFE4E1},
                          {"plot top", 600, 50, 0x9FB3B8}};
  for (const Panel& p : panels) {
    EXPECT_TRUE(closeTo(image.at(at(p.x, scale), at(p.y, scale)), p.color, 3))
        << p.name << std::hex << " " << image.at(at(p.x, scale), at(p.y, scale));
  }
  // The curve is the 0 dB line: white there, plot colour above and below.
  const double x = visual::frequencyX(150.0);
  const double zero = visual::levelY(0.0);
  EXPECT_TRUE(closeTo(image.at(at(x, scale), at(zero, scale)), 0xFFFFFF, 12))
      << std::hex << image.at(at(x, scale), at(zero, scale));
  for (const double off : {-12.0, 12.0}) {
    EXPECT_LT(red(image.at(at(x, scale), at(zero + off, scale))), 0xD0) << off;
  }
  // The band's handle carries its colour at its position; a switched-off node's handle is grey.
  const double handleX = visual::frequencyX(1000.0);
  EXPECT_TRUE(closeTo(image.at(at(handleX, scale), at(zero, scale)), nodeColors[1] & 0xFFFFFF, 8))
      << std::hex << image.at(at(handleX, scale), at(zero, scale));
  const double lowCutX = visual::frequencyX(lowCutHz);
  EXPECT_TRUE(closeTo(image.at(at(lowCutX, scale), at(zero, scale)), 0xAAB5AF, 8))
      << std::hex << image.at(at(lowCutX, scale), at(zero, scale));
}

}  // namespace orq::qelm::test_editor
