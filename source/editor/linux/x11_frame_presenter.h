#pragma once
// Sends rectangles of a frame to a window as X images: through the X server's shared-memory
// extension (MIT-SHM) when it offers it, the pixels going into a segment the server reads, else
// through the connection (XPutImage). Either way the window's visual must take 32-bit 0x00RRGGBB
// pixels as they lie in memory; otherwise open() refuses and the view presents through cairo.
// ORQ_EDITOR_NO_SHARED_MEMORY=1 in the environment leaves shared memory out (to exercise the
// other path).
#include <memory>
#include <span>

#include "editor/pixel_layers.h"

struct _XDisplay;
struct _XImage;
struct _XGC;

namespace orq::qelm {

class X11FramePresenter {
 public:
  X11FramePresenter();
  ~X11FramePresenter();
  X11FramePresenter(const X11FramePresenter&) = delete;
  X11FramePresenter& operator=(const X11FramePresenter&) = delete;

  // Binds to a window of this size; false (and nothing kept) when its visual does not fit.
  bool open(_XDisplay* display, unsigned long window, int width, int height);
  void close();
  [[nodiscard]] bool isOpen() const { return gc_ != nullptr; }
  [[nodiscard]] bool usesSharedMemory() const { return attached_; }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  // Sends the rectangles of the frame (opaque, the window's size) to the window. With shared
  // memory the caller waits for the server (XSync) before the next call, so the segment is never
  // written while the server reads it.
  void present(ConstPixelRows frame, std::span<const DeviceRect> rectangles);

 private:
  // The segment's description, which the image refers to for as long as it lives.
  struct Segment;
  bool openSegment(int width, int height);
  void closeSegment();
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  _XImage* image_ = nullptr;  // over the segment
  _XGC* gc_ = nullptr;
  std::unique_ptr<Segment> segment_;
  void* visual_ = nullptr;
  int depth_ = 0;
  bool mapped_ = false;
  bool attached_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace orq::qelm
