#pragma once
// Pixel checks shared by the editor tests of every shell: channels of a 0xRRGGBB pixel, a colour
// within a tolerance, and a design coordinate at a scale.
#include <cmath>
#include <cstdint>

namespace orq::qelm::test_editor {

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// True when every channel lies within tolerance of the colour (alpha ignored).
inline bool closeTo(std::uint32_t pixel, std::uint32_t color, int tolerance) {
  for (const int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((color >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

// A design coordinate as a device pixel at a scale.
inline int at(double base, double scale) { return static_cast<int>(std::lround(base * scale)); }

}  // namespace orq::qelm::test_editor
