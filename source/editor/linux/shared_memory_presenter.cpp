/*
 * Shows frames by copying changed rectangles into memory shared with the X server and asking it to
 * put them on the window. open gains its resources in steps and calls close when a later step
 * fails, so close has to cope with a half-finished state. A false from open means this route is
 * not available for the window. Width and height are fixed at open, and present ignores a frame of
 * another size, so a resized window needs open again.
 */
#include "editor/linux/shared_memory_presenter.h"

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

bool refusedByEnvironment() {
  const char* value = std::getenv("ORQ_EDITOR_NO_SHARED_MEMORY");
  // Unset, empty and "0" leave shared memory in use; any other value, even "no", turns it off.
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

// XShm images keep a pointer to this info, so it must stay at one address for as long as the image
// exists.
struct SharedMemoryPresenter::Segment {
  XShmSegmentInfo info{};
};

SharedMemoryPresenter::SharedMemoryPresenter() : segment_(std::make_unique<Segment>()) {
  // 0 is a valid segment id, so -1 stands for none.
  segment_->info.shmid = -1;
}

SharedMemoryPresenter::~SharedMemoryPresenter() { close(); }

bool SharedMemoryPresenter::open(Display* display, ::Window window, int width, int height) {
  close();
  if (!display || !window || width < 1 || height < 1 || refusedByEnvironment()) return false;
  if (!XShmQueryExtension(display)) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || !takesFramePixels(display, attributes)) {
    return false;
  }
  display_ = display;
  window_ = window;
  XShmSegmentInfo& info = segment_->info;
  image_ = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth),
                           ZPixmap, nullptr, &info, static_cast<unsigned>(width),
                           static_cast<unsigned>(height));
  // A depth of 24 can also be stored in 3 bytes per pixel, which the 32-bit copies in present
  // could not fill.
  if (!image_ || image_->bits_per_pixel != 32) {
    close();
    return false;
  }
  const std::size_t bytes =
      static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) {
    close();
    return false;
  }
  void* address = shmat(info.shmid, nullptr, 0);
  // shmat reports failure as -1 and not as null.
  if (address == reinterpret_cast<void*>(-1)) {
    close();
    return false;
  }
  mapped_ = true;
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = False;
  image_->data = info.shmaddr;
  {
    // A server on another machine, or one that cannot reach the segment, answers with an error.
    X11ErrorTrap trap(display);
    // A nonzero return only says that the request was made; a refusal by the server comes later as
    // an X error, which the trap picks up.
    attached_ = XShmAttach(display, &info) != 0;
    if (trap.failed()) attached_ = false;
  }
  // Marked for removal now: it goes when both sides have let go of it, even after a crash.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!attached_) {
    close();
    return false;
  }
  gc_ = XCreateGC(display, window, 0, nullptr);
  if (!gc_) {
    close();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

// Lets go in order: the server's hold first, then the image, then this process's mapping. Each
// step tests its own flag or pointer, so repeated calls do no harm.
void SharedMemoryPresenter::close() {
  XShmSegmentInfo& info = segment_->info;
  if (display_ && attached_) {
    X11ErrorTrap trap(display_);
    XShmDetach(display_, &info);
    (void)trap.failed();  // waits until the server has let go of the segment
  }
  if (display_ && gc_) XFreeGC(display_, gc_);
  if (image_) {
    image_->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image_);
  }
  if (mapped_) shmdt(info.shmaddr);
  // Matters when shmat failed, before open came to its own removal; the segment would otherwise
  // outlive the process.
  if (info.shmid >= 0 && !attached_) shmctl(info.shmid, IPC_RMID, nullptr);
  info = XShmSegmentInfo{};
  info.shmid = -1;
  display_ = nullptr;
  window_ = 0;
  image_ = nullptr;
  gc_ = nullptr;
  mapped_ = false;
  attached_ = false;
  width_ = height_ = 0;
}

void SharedMemoryPresenter::present(ConstPixelRows frame, std::span<const DeviceRect> rectangles) {
  if (!image_ || !frame.sameSize(width_, height_)) return;
  const std::ptrdiff_t stride = image_->bytes_per_line / 4;
  auto* pixels = reinterpret_cast<std::uint32_t*>(image_->data);
  for (const DeviceRect& rect : rectangles) {
    // The clipping keeps the row copies inside both the frame and the segment, whatever rectangle
    // comes in.
    const DeviceRect r = rect.within({0, 0, width_, height_});
    if (r.empty()) continue;
    for (int y = r.y; y < r.bottom(); ++y) {
      std::memcpy(pixels + y * stride + r.x, frame.row(y) + r.x,
                  static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
    }
    // Source and destination positions are equal because the image mirrors the window from its
    // top-left corner. The final False asks for no completion event.
    XShmPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y,
                 static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), False);
  }
}

}  // namespace orq::qelm
