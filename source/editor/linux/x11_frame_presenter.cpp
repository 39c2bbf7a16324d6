/*
 * Copies rectangles of a pixel frame into one X window, over one of two paths chosen when the
 * window is opened. open() checks the visual, makes a graphics context and then tries a shared
 * segment; if that fails, the presenter stays open and present() sends through the connection. gc_
 * marks an open presenter and attached_ the shared path. close() undoes both and also runs at the
 * start of open(), so reopening at another size needs no extra call. The display stays the
 * caller's and must remain open until close() has run.
 */
#include "editor/linux/x11_frame_presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "editor/linux/x11_error_trap.h"

namespace orq::qelm {

namespace {

// Unset, empty or exactly 0 allows shared memory; other text, even 00, refuses it.
bool refusedByEnvironment() {
  const char* value = std::getenv("ORQ_EDITOR_NO_SHARED_MEMORY");
  return value && *value && std::strcmp(value, "0") != 0;
}

// A visual whose pixels are the frame's own: 0x00RRGGBB in 32 bits, least significant byte first.
bool takesFramePixels(Display* display, const XWindowAttributes& window) {
  const Visual* v = window.visual;
  return v && (window.depth == 24 || window.depth == 32) && v->red_mask == 0xFF0000u &&
         v->green_mask == 0x00FF00u && v->blue_mask == 0x0000FFu &&
         ImageByteOrder(display) == LSBFirst;
}

}  // namespace

struct X11FramePresenter::Segment {
  XShmSegmentInfo info{};
};

X11FramePresenter::X11FramePresenter() : segment_(std::make_unique<Segment>()) {
  // Zero is a valid segment id, so -1 stands for none.
  segment_->info.shmid = -1;
}

X11FramePresenter::~X11FramePresenter() { close(); }

bool X11FramePresenter::open(Display* display, ::Window window, int width, int height) {
  close();
  if (!display || !window || width < 1 || height < 1) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || !takesFramePixels(display, attributes)) {
    return false;
  }
  display_ = display;
  window_ = window;
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  gc_ = XCreateGC(display, window, 0, nullptr);
  if (!gc_) {
    close();
    return false;
  }
  width_ = width;
  height_ = height;
  // The result is dropped because a presenter without a segment still works through the
  // connection.
  if (!refusedByEnvironment() && XShmQueryExtension(display)) (void)openSegment(width, height);
  return true;
}

bool X11FramePresenter::openSegment(int width, int height) {
  XShmSegmentInfo& info = segment_->info;
  image_ = XShmCreateImage(display_, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_),
                           ZPixmap, nullptr, &info, static_cast<unsigned>(width),
                           static_cast<unsigned>(height));
  // present() copies whole 4-byte pixels, so a server that packs depth 24 into 3 bytes cannot use
  // this path.
  if (!image_ || image_->bits_per_pixel != 32) {
    closeSegment();
    return false;
  }
  // Xlib chose the row length; a row of 1000 pixels takes at least 4000 bytes.
  const std::size_t bytes =
      static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) {
    closeSegment();
    return false;
  }
  void* address = shmat(info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    closeSegment();
    return false;
  }
  mapped_ = true;
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = False;
  image_->data = info.shmaddr;
  {
    // A server on another machine, or one that cannot reach the segment, answers with an error.
    X11ErrorTrap trap(display_);
    // The return value only covers sending the request; the server's refusal shows up in
    // trap.failed(), which waits for it.
    attached_ = XShmAttach(display_, &info) != 0;
    if (trap.failed()) attached_ = false;
  }
  // Marked for removal now: it goes when both sides have let go of it, even after a crash.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!attached_) {
    closeSegment();
    return false;
  }
  return true;
}

void X11FramePresenter::closeSegment() {
  XShmSegmentInfo& info = segment_->info;
  // The server lets go first, while the segment's description is still intact.
  if (display_ && attached_) {
    X11ErrorTrap trap(display_);
    XShmDetach(display_, &info);
    (void)trap.failed();  // waits until the server has let go of the segment
  }
  if (image_) {
    image_->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image_);
  }
  if (mapped_) shmdt(info.shmaddr);
  // Covers a failure between shmget and the removal in openSegment(); an attached segment was
  // marked there already.
  if (info.shmid >= 0 && !attached_) shmctl(info.shmid, IPC_RMID, nullptr);
  info = XShmSegmentInfo{};
  info.shmid = -1;
  image_ = nullptr;
  mapped_ = false;
  attached_ = false;
}

void X11FramePresenter::close() {
  closeSegment();
  if (display_ && gc_) XFreeGC(display_, gc_);
  display_ = nullptr;
  window_ = 0;
  gc_ = nullptr;
  visual_ = nullptr;
  depth_ = 0;
  width_ = height_ = 0;
}

// A frame of another size is ignored, so after a resize the window must be opened again first.
void X11FramePresenter::present(ConstPixelRows frame, std::span<const DeviceRect> rectangles) {
  if (!gc_ || !frame.sameSize(width_, height_)) return;
  if (attached_) {
    const std::ptrdiff_t stride = image_->bytes_per_line / 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(image_->data);
    for (const DeviceRect& rect : rectangles) {
      // Clipping keeps the copy inside both buffers: x -5 with width 20 becomes x 0 with width 15.
      const DeviceRect r = rect.within({0, 0, width_, height_});
      if (r.empty()) continue;
      for (int y = r.y; y < r.bottom(); ++y) {
        std::memcpy(pixels + y * stride + r.x, frame.row(y) + r.x,
                    static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
      }
      // False asks for no completion event, so nothing here tells when the server has finished
      // reading.
      XShmPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y,
                   static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), False);
    }
    return;
  }
  // Through the connection: an image over the frame's own pixels, sent a rectangle at a time.
  XImage* image = XCreateImage(display_, static_cast<Visual*>(visual_),
                               static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint32_t*>(frame.first)),
                               static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32,
                               static_cast<int>(frame.stride * 4));
  if (!image) return;
  // Xlib takes the pixel size from the server's format for this depth; if it is not 32, nothing is
  // sent.
  if (image->bits_per_pixel == 32) {
    for (const DeviceRect& rect : rectangles) {
      const DeviceRect r = rect.within({0, 0, width_, height_});
      if (r.empty()) continue;
      XPutImage(display_, window_, gc_, image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.width),
                static_cast<unsigned>(r.height));
    }
  }
  image->data = nullptr;  // the frame's pixels are not Xlib's to free
  XDestroyImage(image);
}

}  // namespace orq::qelm
