#pragma once
// Sends rectangles of a frame to a window through the X server's shared-memory extension
// (MIT-SHM): the pixels go into a segment the server reads, instead of through the connection.
// Used when the server offers it and the window's visual takes 32-bit 0x00RRGGBB pixels as they
// lie in memory; otherwise open() refuses and the view presents through cairo.
// ORQ_EDITOR_NO_SHARED_MEMORY=1 in the environment refuses it too (to exercise the other path).
#include <memory>
#include <span>

#include "editor/pixel_layers.h"

struct _XDisplay;
struct _XImage;
struct _XGC;

namespace orq::qelm {

class SharedMemoryPresenter {
 public:
  SharedMemoryPresenter();
  ~SharedMemoryPresenter();
  SharedMemoryPresenter(const SharedMemoryPresenter&) = delete;
  SharedMemoryPresenter& operator=(const SharedMemoryPresenter&) = delete;

  // Binds to a window of this size; false (and nothing kept) when shared memory cannot serve it.
  bool open(_XDisplay* display, unsigned long window, int width, int height);
  void close();
  [[nodiscard]] bool isOpen() const { return image_ != nullptr; }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  // Copies the rectangles of the frame (opaque, the window's size) into the segment and asks the
  // server to put them on the window. The caller waits for the server (XSync) before the next
  // call, so the segment is never written while the server reads it.
  void present(ConstPixelRows frame, std::span<const DeviceRect> rectangles);

 private:
  // The segment's description, which the image refers to for as long as it lives.
  struct Segment;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  _XImage* image_ = nullptr;
  _XGC* gc_ = nullptr;
  std::unique_ptr<Segment> segment_;
  bool mapped_ = false;
  bool attached_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace orq::qelm
