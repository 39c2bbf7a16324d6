#pragma once
// A host window as a Linux DAW makes one: a top-level X window that takes the editor view as its
// child, a plug frame that offers the host's run loop (or, for tests, none), real input through
// XTest, and captures of what the window shows (XGetImage), saved as PNG.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/linux/poll_run_loop.h"
#include "editor/pixel_checks.h"
#include "pluginterfaces/gui/iplugview.h"

namespace orq::qelm::test_editor {

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first

  [[nodiscard]] std::uint32_t at(int x, int y) const;
  // Saves as PNG under the captures folder; false when it cannot.
  bool savePng(const std::string& name) const;
};

// The plug frame the host hands to the view: it answers the run loop when it has one and
// records, and carries out, the resizes the view asks for.
class TestPlugFrame : public Steinberg::IPlugFrame {
 public:
  TestPlugFrame(Display* display, ::Window window, PollRunLoop* loop)
      : display_(display), window_(window), loop_(loop) {}
  virtual ~TestPlugFrame() = default;

  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                           Steinberg::ViewRect* newSize) override;
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  std::vector<Steinberg::ViewRect> resizeRequests;
  Steinberg::tresult resizeAnswer = Steinberg::kResultOk;

 private:
  Display* display_;
  ::Window window_;
  PollRunLoop* loop_;
};

class X11TestHost {
 public:
  X11TestHost();
  ~X11TestHost();
  X11TestHost(const X11TestHost&) = delete;
  X11TestHost& operator=(const X11TestHost&) = delete;

  [[nodiscard]] Display* display() const { return display_; }
  [[nodiscard]] ::Window window() const { return window_; }
  // The parent handle a host passes to attached.
  [[nodiscard]] void* parentHandle() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
  }
  PollRunLoop loop;
  TestPlugFrame frame{nullptr, 0, &loop};
  TestPlugFrame frameWithoutRunLoop{nullptr, 0, nullptr};

  // The host window's children (the editor's window while it is attached).
  [[nodiscard]] std::vector<::Window> children() const;
  // A window's size and whether it is viewable; false when the window does not exist.
  bool geometry(::Window window, int& width, int& height, bool& viewable) const;

  // What the host window shows now, at the given size from its top-left corner.
  [[nodiscard]] Capture capture(int width, int height) const;

  // Real input through XTest, at points of the host window.
  void moveTo(int x, int y) const;
  void click(int x, int y, unsigned button = 1) const;
  // The first button held down at a point, and let go wherever the pointer is.
  void press(int x, int y, unsigned modifiers = 0) const;
  void release(unsigned modifiers = 0) const;
  void scroll(int x, int y, int notches) const;
  // Presses and releases a key, holding the modifiers' keys (ShiftMask, ControlMask) around it.
  void typeKey(unsigned long keysym, unsigned modifiers = 0) const;
  // Types printable ASCII text, capitals with Shift.
  void typeText(const std::string& text) const;

  // Key presses the host window received since the last call (those the editor passed on).
  std::vector<XKeyEvent> takeKeyPresses();

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
  std::vector<XKeyEvent> keyPresses_;
};

#pragma GCC diagnostic pop

}  // namespace orq::qelm::test_editor
