#pragma once
// Owning wrappers of the GDI+ flat API objects the editor creates, each deleted exactly once, and
// a count of the objects alive, so tests can show that a window's life leaves none behind.
#include <windows.h>
// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <utility>

namespace orq::design::win {

namespace flat = Gdiplus::DllExports;


// GDI+ objects created through these wrappers and not yet deleted, in this process.
long liveGdiplusObjects();

namespace detail {
void countCreated();
void countDeleted();
}  // namespace detail

template <class T, class Base, Gdiplus::GpStatus(WINGDIPAPI* Delete)(Base*)>
class Owned {
 public:
  Owned() = default;
  // Adopts an object that a creating call returned; null stays empty.
  explicit Owned(T* object) : object_(object) {
    if (object_) detail::countCreated();
  }
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  void reset() {
    if (object_) {
      Delete(object_);
      detail::countDeleted();
      object_ = nullptr;
    }
  }
  [[nodiscard]] T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

using Graphics = Owned<Gdiplus::GpGraphics, Gdiplus::GpGraphics, &flat::GdipDeleteGraphics>;
using SolidBrush = Owned<Gdiplus::GpSolidFill, Gdiplus::GpBrush, &flat::GdipDeleteBrush>;
using LineBrush = Owned<Gdiplus::GpLineGradient, Gdiplus::GpBrush, &flat::GdipDeleteBrush>;
using PathBrush = Owned<Gdiplus::GpPathGradient, Gdiplus::GpBrush, &flat::GdipDeleteBrush>;
using Pen = Owned<Gdiplus::GpPen, Gdiplus::GpPen, &flat::GdipDeletePen>;
using Path = Owned<Gdiplus::GpPath, Gdiplus::GpPath, &flat::GdipDeletePath>;
using Font = Owned<Gdiplus::GpFont, Gdiplus::GpFont, &flat::GdipDeleteFont>;
using FontFamily = Owned<Gdiplus::GpFontFamily, Gdiplus::GpFontFamily, &flat::GdipDeleteFontFamily>;
using StringFormat =
    Owned<Gdiplus::GpStringFormat, Gdiplus::GpStringFormat, &flat::GdipDeleteStringFormat>;
using Bitmap = Owned<Gdiplus::GpBitmap, Gdiplus::GpImage, &flat::GdipDisposeImage>;
using Matrix = Owned<Gdiplus::GpMatrix, Gdiplus::GpMatrix, &flat::GdipDeleteMatrix>;

// Creating calls; each answers an empty wrapper when GDI+ refuses.
SolidBrush solidBrush(std::uint32_t color);
LineBrush lineBrush(Gdiplus::PointF from, Gdiplus::PointF to, std::uint32_t fromColor, std::uint32_t toColor);
PathBrush pathBrush(const Path& path);
Pen pen(std::uint32_t color, float width);
Pen brushPen(Gdiplus::GpBrush* brush, float width);
// A pen with round start and end caps.
Pen roundPen(std::uint32_t color, float width);
Path path();
StringFormat stringFormat(int flags);
Matrix translation(float dx, float dy);
// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
Matrix matrix(float m11, float m12, float m21, float m22, float dx, float dy);
// A 32-bit premultiplied ARGB bitmap.
Bitmap bitmap(int width, int height);
// A 32-bit premultiplied ARGB bitmap on pixels the caller holds (rows of width pixels), which
// must outlive it.
Bitmap bitmapOn(std::uint32_t* pixels, int width, int height);
Graphics graphicsOn(Gdiplus::GpImage* image);
Graphics graphicsOn(HDC dc);

// Read or write access to a whole bitmap's premultiplied pixels, released when it goes.
class LockedPixels {
 public:
  LockedPixels(Gdiplus::GpBitmap* bitmap, UINT mode);
  ~LockedPixels();
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;
  [[nodiscard]] bool locked() const { return locked_; }
  [[nodiscard]] const Gdiplus::BitmapData& data() const { return data_; }

 private:
  Gdiplus::GpBitmap* bitmap_;
  Gdiplus::BitmapData data_{};
  bool locked_ = false;
};

// Fonts: the family is the first of a short list that this system has, so text is always drawn:
// "Segoe UI" (or "Segoe UI Light" first for the light weight), "Tahoma", "Liberation Sans",
// "DejaVu Sans". Size in pixels of the world space. Empty when no family of the list exists.
FontFamily fontFamily(bool light);
Font font(bool bold, bool light, float size);

}  // namespace orq::design::win
