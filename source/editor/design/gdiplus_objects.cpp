/*
 * Each creating function passes a lambda around one GDI+ flat API call to adopt, which turns the
 * raw pointer and status into an owning wrapper, or an empty one on refusal. The wrappers report
 * to a process-wide counter as they take and delete objects, so the count follows ownership rather
 * than calls made. Fonts go through a family lookup first, which remembers the list position that
 * last succeeded. LockedPixels stands apart: it owns a lock on a bitmap, not the bitmap.
 */
#include "editor/design/gdiplus_objects.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace orq::design::win {
namespace {

// Atomic, so wrappers made and deleted on different threads still add up. Moving a wrapper leaves
// it unchanged.
std::atomic<long> live{0};

// The families text is drawn in, in order of preference; Wine lacks the Windows ones but has the
// fontconfig families.
constexpr std::array<const wchar_t*, 4> kRegularFamilies{L"Segoe UI", L"Tahoma",
                                                         L"Liberation Sans", L"DejaVu Sans"};
constexpr std::array<const wchar_t*, 5> kLightFamilies{
    L"Segoe UI Light", L"Segoe UI", L"Tahoma", L"Liberation Sans", L"DejaVu Sans"};

// Returns the first family that can be created, or an empty wrapper. The index in known belongs to
// this one list, and the search only goes forward from it: with 2 stored, names 0 and 1 are not
// tried again. Relaxed order is enough because the index guards no other data.
template <class Names>
FontFamily firstFamily(const Names& names, std::atomic<int>& known) {
  // Start from the name that worked last time, so missing families are not asked for each call.
  const int start = known.load(std::memory_order_relaxed);
  for (std::size_t k = static_cast<std::size_t>(start < 0 ? 0 : start); k < names.size(); ++k) {
    Gdiplus::GpFontFamily* family = nullptr;
    if (flat::GdipCreateFontFamilyFromName(names[k], nullptr, &family) == Gdiplus::Ok && family) {
      known.store(static_cast<int>(k), std::memory_order_relaxed);
      return FontFamily(family);
    }
    // This family never entered a wrapper, so it is deleted directly and the live count stays
    // untouched.
    if (family) flat::GdipDeleteFontFamily(family);
  }
  return {};
}

}  // namespace

long liveGdiplusObjects() { return live.load(); }

namespace detail {
void countCreated() { live.fetch_add(1); }
void countDeleted() { live.fetch_sub(1); }
}  // namespace detail

// Runs a creating call and adopts what it made; a refused call's object is deleted, not kept.
template <class O, class T, class Call>
O adopt(Call call) {
  // Starts null so that a call failing before it writes its output yields an empty wrapper.
  T* object = nullptr;
  const Gdiplus::GpStatus status = call(&object);
  O owned(object);
  // The wrapper has already counted the object, so reset both deletes it and takes the count back.
  if (status != Gdiplus::Ok) owned.reset();
  return owned;
}

SolidBrush solidBrush(std::uint32_t color) {
  return adopt<SolidBrush, Gdiplus::GpSolidFill>(
      [&](Gdiplus::GpSolidFill** out) { return flat::GdipCreateSolidFill(color, out); });
}

LineBrush lineBrush(Gdiplus::PointF from, Gdiplus::PointF to, std::uint32_t fromColor, std::uint32_t toColor) {
  return adopt<LineBrush, Gdiplus::GpLineGradient>([&](Gdiplus::GpLineGradient** out) {
    // Outside the stretch between the two points the gradient runs back mirrored, so there is no
    // hard jump from the end colour to the start colour.
    return flat::GdipCreateLineBrush(&from, &to, fromColor, toColor, Gdiplus::WrapModeTileFlipXY,
                                     out);
  });
}

PathBrush pathBrush(const Path& shape) {
  return adopt<PathBrush, Gdiplus::GpPathGradient>([&](Gdiplus::GpPathGradient** out) {
    return flat::GdipCreatePathGradientFromPath(shape.get(), out);
  });
}

Pen pen(std::uint32_t color, float width) {
  return adopt<Pen, Gdiplus::GpPen>([&](Gdiplus::GpPen** out) {
    // The width is in world units and so follows the canvas transform: a width of 2 under a scale
    // of 1.5 strokes 3 device pixels.
    return flat::GdipCreatePen1(color, width, Gdiplus::UnitWorld, out);
  });
}

Pen brushPen(Gdiplus::GpBrush* brush, float width) {
  return adopt<Pen, Gdiplus::GpPen>([&](Gdiplus::GpPen** out) {
    return flat::GdipCreatePen2(brush, width, Gdiplus::UnitWorld, out);
  });
}

Pen roundPen(std::uint32_t color, float width) {
  Pen p = pen(color, width);
  if (p) {
    flat::GdipSetPenStartCap(p.get(), Gdiplus::LineCapRound);
    flat::GdipSetPenEndCap(p.get(), Gdiplus::LineCapRound);
  }
  return p;
}

Path path() {
  // Alternate fill is even-odd: a figure inside another in the same path leaves a hole.
  return adopt<Path, Gdiplus::GpPath>(
      [&](Gdiplus::GpPath** out) { return flat::GdipCreatePath(Gdiplus::FillModeAlternate, out); });
}

StringFormat stringFormat(int flags) {
  return adopt<StringFormat, Gdiplus::GpStringFormat>([&](Gdiplus::GpStringFormat** out) {
    return flat::GdipCreateStringFormat(flags, LANG_NEUTRAL, out);
  });
}

Matrix matrix(float m11, float m12, float m21, float m22, float dx, float dy) {
  return adopt<Matrix, Gdiplus::GpMatrix>([&](Gdiplus::GpMatrix** out) {
    return flat::GdipCreateMatrix2(m11, m12, m21, m22, dx, dy, out);
  });
}

Matrix translation(float dx, float dy) {
  return adopt<Matrix, Gdiplus::GpMatrix>(
      [&](Gdiplus::GpMatrix** out) { return flat::GdipCreateMatrix2(1, 0, 0, 1, dx, dy, out); });
}

Bitmap bitmap(int width, int height) {
  return adopt<Bitmap, Gdiplus::GpBitmap>([&](Gdiplus::GpBitmap** out) {
    // With a stride of 0 and no pixel pointer, GDI+ allocates the pixels itself.
    return flat::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, out);
  });
}

Bitmap bitmapOn(std::uint32_t* pixels, int width, int height) {
  return adopt<Bitmap, Gdiplus::GpBitmap>([&](Gdiplus::GpBitmap** out) {
    // The stride is in bytes, 4 for each pixel without padding: a width of 100 gives 400.
    return flat::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                           reinterpret_cast<BYTE*>(pixels), out);
  });
}

Graphics graphicsOn(Gdiplus::GpImage* image) {
  return adopt<Graphics, Gdiplus::GpGraphics>(
      [&](Gdiplus::GpGraphics** out) { return flat::GdipGetImageGraphicsContext(image, out); });
}

Graphics graphicsOn(HDC dc) {
  return adopt<Graphics, Gdiplus::GpGraphics>(
      [&](Gdiplus::GpGraphics** out) { return flat::GdipCreateFromHDC(dc, out); });
}

// The sizes start at 0, so a failed size query leaves locked_ false just as a refused lock does.
// Check locked() before using data(). The bitmap is not owned and must outlive this object.
LockedPixels::LockedPixels(Gdiplus::GpBitmap* bitmap, UINT mode) : bitmap_(bitmap) {
  UINT width = 0;
  UINT height = 0;
  flat::GdipGetImageWidth(bitmap, &width);
  flat::GdipGetImageHeight(bitmap, &height);
  const Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  locked_ = width > 0 && height > 0 &&
            flat::GdipBitmapLockBits(bitmap, &all, mode, PixelFormat32bppPARGB, &data_) ==
                Gdiplus::Ok;
}

LockedPixels::~LockedPixels() {
  // Unlocking also ends a write: GDI+ may have handed out a temporary buffer that it copies back
  // only here.
  if (locked_) flat::GdipBitmapUnlockBits(bitmap_, &data_);
}

// Each list needs its own remembered index, as the same number means different families: 1 is
// Tahoma in the regular list but Segoe UI in the light one.
FontFamily fontFamily(bool light) {
  static std::atomic<int> regular{0};
  static std::atomic<int> lightKnown{0};
  return light ? firstFamily(kLightFamilies, lightKnown) : firstFamily(kRegularFamilies, regular);
}

Font font(bool bold, bool light, float size) {
  // Bold wins over light: with both set, the regular list is searched and the bold style applied.
  const FontFamily family = fontFamily(light && !bold);
  if (!family) return {};
  const int style = bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
  return adopt<Font, Gdiplus::GpFont>([&](Gdiplus::GpFont** out) {
    return flat::GdipCreateFont(family.get(), size, style, Gdiplus::UnitPixel, out);
  });
}

}  // namespace orq::design::win
