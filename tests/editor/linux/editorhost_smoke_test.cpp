// The editor opened by a real host: the SDK's Linux editorhost loads the built bundle, embeds the
// controller's "editor" view in a window of its own through XEmbed, runs it from its run loop,
// and closes it with its window. The test starts it as a separate process, finds the editor's
// window on the display, checks what it shows and closes the host again.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/linux/x11_editor.h"

extern char** environ;

namespace orq::qelm::test_editor {
namespace {

using namespace std::chrono_literals;

int ignoreErrors(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

// The editor's window anywhere under window, or 0.
::Window findEditor(Display* display, ::Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    const bool ours = hint.res_class && std::strcmp(hint.res_class, kEditorWindowClass) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (ours) return window;
  }
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned k = 0; k < count && !found; ++k) found = findEditor(display, children[k]);
  if (children) XFree(children);
  return found;
}

// The window's ancestor that is a child of the root: the host's top-level window.
::Window topLevelOf(Display* display, ::Window window) {
  for (;;) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
}

std::uint32_t pixelOf(Display* display, ::Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFF000000u;
  const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

bool exited(pid_t pid, std::chrono::milliseconds bound, int& status) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(LinuxEditorhost, ShowsTheEditorEmbeddedAndClosesWithItsWindow) {
  XSetErrorHandler(ignoreErrors);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The host looks the XEmbed atom up without making it, as on a desktop where a toolkit made it
  // long ago; a bare virtual display has to be given it (this connection keeps it alive).
  XInternAtom(display, "_XEMBED_INFO", False);
  XSync(display, False);

  const std::string host = ORQ_EDITORHOST;
  const std::string bundle = ORQ_PLUGIN_BUNDLE;
  char* arguments[] = {const_cast<char*>(host.c_str()), const_cast<char*>(bundle.c_str()),
                       nullptr};
  // Under LeakSanitizer the host's own leaks (the sample's, and the font caches a process keeps)
  // are not the module's, whose are checked in-process by the window tests.
  std::vector<std::string> environment;
  std::string asanOptions = "ASAN_OPTIONS=detect_leaks=0";
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    if (variable.rfind("ASAN_OPTIONS=", 0) == 0) {
      asanOptions = variable + ":detect_leaks=0";
    } else {
      environment.push_back(variable);
    }
  }
  environment.push_back(asanOptions);
  std::vector<char*> environmentPointers;
  for (std::string& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, host.c_str(), nullptr, nullptr, arguments,
                        environmentPointers.data()),
            0);

  ::Window editor = 0;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!editor && std::chrono::steady_clock::now() < end) {
    editor = findEditor(display, DefaultRootWindow(display));
    if (!editor) std::this_thread::sleep_for(50ms);
  }
  int status = 0;
  if (!editor) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    XCloseDisplay(display);
    FAIL() << "the editor's window never appeared";
  }

  // Its frames come from the host's run loop: wait for the left panel's colour.
  bool painted = false;
  while (!painted && std::chrono::steady_clock::now() < end) {
    painted = pixelOf(display, editor, 180, 20) == 0xE1E5E2u;
    if (!painted) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(painted) << std::hex << pixelOf(display, editor, 180, 20);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, editor, &attributes));
  EXPECT_EQ(attributes.width, 1000);
  EXPECT_EQ(attributes.height, 614);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(pixelOf(display, editor, 600, 10), 0xEFF2F0u);  // header

  // Closing the host's window closes the editor and ends the host.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = topLevelOf(display, editor);
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
  XSync(display, False);
  const bool ended = exited(pid, 10s, status);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "the host did not end with its window";
  EXPECT_TRUE(WIFEXITED(status)) << "the host ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orq::qelm::test_editor
