#pragma once
// The editor on Linux: a plug-in view for the platform type "X11EmbedWindowID". attached makes a
// child window of the host's window on a display connection of the view's own; removed destroys
// both. The view runs no thread: it takes the host's run loop from the plug frame, where the
// connection's file descriptor is an event handler and a 60 Hz timer paces the frames. Sizes are
// in physical pixels.
#include <X11/Xlib.h>

#include <memory>

#include "editor/canvas.h"
#include "editor/design_placement.h"
#include "editor/editor_bridge.h"
#include "editor/linux/cairo_canvas.h"
#include "editor/linux/cairo_window_surface.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

namespace orq::qelm {

// How the editor's window names itself (WM_NAME, and WM_CLASS's instance and class).
inline constexpr const char* kEditorWindowTitle = "ORQ Plyvo(i)";
inline constexpr const char* kEditorWindowName = "orq-plyvo-editor";
inline constexpr const char* kEditorWindowClass = "ORQQelmCurrentNativeEditor01";

// The frame clock's period: the run loop's timers count whole milliseconds.
inline constexpr Steinberg::Linux::TimerInterval kFrameIntervalMilliseconds = 16;

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class X11EditorView : public Steinberg::CPluginView,
                      public Steinberg::IPlugViewContentScaleSupport,
                      public Steinberg::Linux::IEventHandler,
                      public Steinberg::Linux::ITimerHandler {
 public:
  explicit X11EditorView(EditorBridge& bridge);
  ~X11EditorView() override;
  X11EditorView(const X11EditorView&) = delete;
  X11EditorView& operator=(const X11EditorView&) = delete;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return CPluginView::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return CPluginView::release(); }

  // IPlugView
  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API removed() override;
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API canResize() override;
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

  // IPlugViewContentScaleSupport
  Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

  // Linux::IEventHandler: the display connection has input.
  void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
  // Linux::ITimerHandler: a frame.
  void PLUGIN_API onTimer() override;

  // The child window, 0 while detached.
  [[nodiscard]] unsigned long windowId() const { return window; }
  [[nodiscard]] DesignPlacement placement() const;
  // Frames drawn and copied to the window, for tests.
  [[nodiscard]] unsigned long framesPresented() const { return presentedFrames; }

 private:
  // Names the new window and tells XEmbed hosts about it.
  void announceWindow();
  // Undoes whatever attached did, in reverse.
  void detach();
  // Handles every event the connection holds, read or not.
  void drainEvents();
  void handleEvent(XEvent& event);
  // Keys the editor has no use for go to the host's window.
  void forwardKey(XKeyEvent& event);
  void drawFrame();

  EditorBridge& bridge;
  Display* display = nullptr;
  ::Window window = 0;
  ::Window parentWindow = 0;
  Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
  bool eventHandlerRegistered = false;
  bool timerRegistered = false;
  CairoWindowSurface surface;
  CairoCanvasFactory canvases;
  std::unique_ptr<Image> frame;  // the back buffer, at the window's size
  bool needsRepaint = true;
  unsigned long presentedFrames = 0;
};

#pragma GCC diagnostic pop

// The view the controller hands to the host, holding one owner reference on the bridge and one
// reference for the caller.
Steinberg::IPlugView* create_x11_editor(EditorBridge& bridge);

}  // namespace orq::qelm
