/*
 * Plays the DAW's side of the editor tests over an X connection of its own. The constructor maps a
 * top-level window and only then gives the two plug frames its handle; the view under test becomes
 * that window's child. Window queries, captures and XTest input go through the same connection,
 * and the input methods end in XSync, so the server has handled the fake events when they return,
 * while the editor reacts only once the run loop is driven. Key presses that land on the host
 * window wait in Xlib's queue until takeKeyPresses collects them.
 */
#include "editor/linux/x11_test_host.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <filesystem>
#include <stdexcept>

namespace orq::qelm::test_editor {

using namespace Steinberg;

// Captured pixels have a clear top byte, so the value returned outside the picture can never equal
// a real pixel, not even black. Inside, rows follow each other: in a capture 1000 wide, (10, 600)
// is index 600010.
std::uint32_t Capture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000;  // outside: no colour
  return pixels[static_cast<std::size_t>(y * width + x)];
}

bool Capture::savePng(const std::string& name) const {
  std::error_code error;
  // The error_code overload keeps a failure from throwing; an unusable folder shows up below as a
  // failed PNG write.
  std::filesystem::create_directories(ORQ_EDITOR_CAPTURES, error);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo wants a flush before its pixels are written directly and a mark_dirty after, or it may
  // work from stale contents.
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may exceed four times the width, so each row's start is computed
    // in bytes before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) row[x] = at(x, y);
  }
  cairo_surface_mark_dirty(image);
  const std::string path = std::string(ORQ_EDITOR_CAPTURES) + "/" + name + ".png";
  const bool saved = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(image);
  return saved;
}

tresult PLUGIN_API TestPlugFrame::resizeView(IPlugView* /*view*/, ViewRect* newSize) {
  if (!newSize) return kInvalidArgument;
  // Recorded before the answer is looked at, so refused requests count too: one refusal followed
  // by one success leaves two entries.
  resizeRequests.push_back(*newSize);
  if (resizeAnswer != kResultOk) return resizeAnswer;
  if (display_ && window_) {
    // Only the host's window is resized here; onSize is not called, so giving the child its new
    // size is left to the view.
    XResizeWindow(display_, window_, static_cast<unsigned>(newSize->getWidth()),
                  static_cast<unsigned>(newSize->getHeight()));
    XSync(display_, False);
  }
  return kResultOk;
}

tresult PLUGIN_API TestPlugFrame::queryInterface(const TUID queried, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(queried, IPlugFrame::iid) ||
      FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
    *obj = static_cast<IPlugFrame*>(this);
    return kResultOk;
  }
  // The run loop is a separate object, not a base of the frame. With a null loop_ the query falls
  // through to kNoInterface, which is how a host without a run loop is imitated. No reference is
  // counted, since the host owns both.
  if (loop_ && FUnknownPrivate::iidEqual(queried, Linux::IRunLoop::iid)) {
    *obj = static_cast<Linux::IRunLoop*>(loop_);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

namespace {

// The host asks about windows that may be gone (the editor's, after removed): such a request
// fails with its answer instead of ending the test.
int ignoreErrors(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

}  // namespace

X11TestHost::X11TestHost() {
  // Xlib keeps one error handler per process, so this also covers errors on connections the editor
  // opens.
  XSetErrorHandler(ignoreErrors);
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display: run inside scripts/display-run.sh");
  const int screen = DefaultScreen(display_);
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1000, 614, 0,
                                BlackPixel(display_, screen), BlackPixel(display_, screen));
  XStoreName(display_, window_, "editor test host");
  // StructureNotifyMask brings the MapNotify the loop below blocks on; without it the constructor
  // would never return. KeyPressMask feeds takeKeyPresses.
  XSelectInput(display_, window_, StructureNotifyMask | KeyPressMask | SubstructureNotifyMask);
  XMapWindow(display_, window_);
  for (;;) {  // until the window is on the screen
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapNotify && event.xmap.window == window_) break;
  }
  // The members were built with a null display, before the connection existed; they are replaced
  // now that display and window are known.
  frame = TestPlugFrame(display_, window_, &loop);
  frameWithoutRunLoop = TestPlugFrame(display_, window_, nullptr);
}

X11TestHost::~X11TestHost() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

std::vector<::Window> X11TestHost::children() const {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* list = nullptr;
  unsigned count = 0;
  std::vector<::Window> out;
  // A failed query gives an empty list, the same as a window without children.
  if (XQueryTree(display_, window_, &root, &parent, &list, &count)) {
    out.assign(list, list + count);
    if (list) XFree(list);
  }
  return out;
}

bool X11TestHost::geometry(::Window window, int& width, int& height, bool& viewable) const {
  XWindowAttributes attributes{};
  // On failure the three outputs keep their old values, so callers must check the result first.
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  viewable = attributes.map_state == IsViewable;
  return true;
}

Capture X11TestHost::capture(int width, int height) const {
  XSync(display_, False);
  Capture out;
  // Reading the host window includes its visible children, which is how the editor's pixels get
  // in. The rectangle must lie inside the window: otherwise the request fails, the error is
  // swallowed and an empty Capture with zero size comes back.
  XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.pixels[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return out;
}

void X11TestHost::moveTo(int x, int y) const {
  int rootX = 0;
  int rootY = 0;
  ::Window child = 0;
  // XTest moves the pointer in root coordinates, so the point is translated from the host window
  // first.
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                        &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  XSync(display_, False);
}

void X11TestHost::click(int x, int y, unsigned button) const {
  moveTo(x, y);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

namespace {

// Holds (or lets go of) the keys of the modifiers.
void holdModifiers(Display* display, unsigned modifiers, bool down) {
  if (modifiers & ControlMask) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), down, CurrentTime);
  }
  if (modifiers & ShiftMask) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), down, CurrentTime);
  }
}

}  // namespace

void X11TestHost::press(int x, int y, unsigned modifiers) const {
  moveTo(x, y);
  // Modifiers go down before the button so that the button event's state carries them. They stay
  // down until release is called with the same mask.
  holdModifiers(display_, modifiers, true);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
}

void X11TestHost::release(unsigned modifiers) const {
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  holdModifiers(display_, modifiers, false);
  XSync(display_, False);
}

void X11TestHost::typeText(const std::string& text) const {
  for (const char c : text) {
    const bool capital = c >= 'A' && c <= 'Z';
    // A capital is sent as its lower-case key with Shift held: 'Q' becomes q plus ShiftMask.
    typeKey(static_cast<unsigned long>(capital ? c - 'A' + 'a' : c), capital ? ShiftMask : 0);
  }
}

void X11TestHost::scroll(int x, int y, int notches) const {
  moveTo(x, y);
  const unsigned button = notches > 0 ? 4 : 5;  // 4 up, 5 down
  // X reports a wheel notch as a button press and release, so -3 gives three clicks of button 5
  // and 0 gives none.
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
  XSync(display_, False);
}

void X11TestHost::typeKey(unsigned long keysym, unsigned modifiers) const {
  std::vector<KeyCode> held;
  if (modifiers & ControlMask) held.push_back(XKeysymToKeycode(display_, XK_Control_L));
  if (modifiers & ShiftMask) held.push_back(XKeysymToKeycode(display_, XK_Shift_L));
  for (const KeyCode code : held) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // Released in reverse order, after the key itself, so the key's press and release both carry the
  // modifiers.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  }
  XSync(display_, False);
}

std::vector<XKeyEvent> X11TestHost::takeKeyPresses() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Other events are dropped while the queue drains.
    if (event.type == KeyPress && event.xkey.window == window_) keyPresses_.push_back(event.xkey);
  }
  std::vector<XKeyEvent> out;
  // The swap empties the member, so a press is reported once.
  out.swap(keyPresses_);
  return out;
}

}  // namespace orq::qelm::test_editor
