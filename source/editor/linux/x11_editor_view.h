#pragma once
// The editor on Linux: a plug-in view for the platform type "X11EmbedWindowID". attached makes a
// child window of the host's window on a display connection of the view's own; removed destroys
// both. The view runs no thread: it takes the host's run loop from the plug frame, where the
// connection's file descriptor is an event handler and a 60 Hz timer paces the frames. Sizes are
// in physical pixels. The model takes the input and the renderer draws it through the cairo
// canvas; what changed in each frame is copied to the window, through shared memory when the
// server offers it.
//
// The work is split by job: x11_editor_view.cpp (the view toward the host, attaching, detaching,
// frames) and x11_editor_input.cpp (X events to the model, the shell the model asks of the
// window system, the typed-value field).
#include <chrono>
#include <memory>
#include <set>

#include "editor/canvas.h"
#include "editor/design_placement.h"
#include "editor/editor_bridge.h"
#include "editor/editor_model.h"
#include "editor/editor_renderer.h"
#include "editor/linux/cairo_canvas.h"
#include "editor/linux/cairo_window_surface.h"
#include "editor/linux/x11_editor.h"
#include "editor/linux/drawn_text_field.h"
#include "editor/linux/x11_frame_presenter.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

// Xlib's types by their tags: its headers define macros (None, Status) that the editor's own
// names would collide with.
struct _XDisplay;
union _XEvent;

namespace orq::qelm {

// The frame clock's period: the run loop's timers count whole milliseconds.
inline constexpr Steinberg::Linux::TimerInterval kFrameIntervalMilliseconds = 16;

// VST 3 interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class X11EditorView : public Steinberg::CPluginView,
                      public Steinberg::IPlugViewContentScaleSupport,
                      public Steinberg::Linux::IEventHandler,
                      public Steinberg::Linux::ITimerHandler,
                      private EditorShell {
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
  Steinberg::tresult PLUGIN_API onWheel(float distance) override;
  Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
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
  [[nodiscard]] const EditorModel& model() const { return model_; }
  [[nodiscard]] const RenderStats& renderStats() const { return renderer_.stats(); }
  // Whether frames reach the window through shared memory, for tests.
  [[nodiscard]] bool presentsThroughSharedMemory() const { return presenter.usesSharedMemory(); }
  // Frames drawn and copied to the window, for tests.
  [[nodiscard]] unsigned long framesPresented() const { return presentedFrames; }

 private:
  // Names the new window and tells XEmbed hosts about it.
  void announceWindow();
  // Undoes whatever attached did, in reverse.
  void detach();
  // Handles every event the connection holds, read or not.
  void drainEvents();
  void handleEvent(_XEvent& event);
  void pointerPress(_XEvent& event);
  void keyPress(_XEvent& event);
  // Keys of the typed-value field; all of them belong to it.
  void textFieldKey(_XEvent& event);
  // Keys the editor has no use for go to the host's window.
  void forwardKey(_XEvent& event);
  // Renders a frame and sends the window what changed, or all of it.
  void drawFrame(bool everything);
  [[nodiscard]] PointF designPoint(int x, int y) const;

  // EditorShell
  void capturePointer() override;
  void releasePointer() override;
  void takeFocus() override;
  bool openTextField(const Widget& knob, const std::wstring& initial) override;
  [[nodiscard]] std::wstring textFieldText() const override;
  void reselectTextField() override;
  void closeTextField() override;

  EditorBridge& bridge;
  EditorModel model_;
  CairoCanvasFactory canvases;
  EditorRenderer renderer_{canvases};
  DrawnTextField textField;

  _XDisplay* display = nullptr;
  unsigned long window = 0;  // X window ids
  unsigned long parentWindow = 0;
  Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
  bool eventHandlerRegistered = false;
  bool timerRegistered = false;
  CairoWindowSurface surface;
  X11FramePresenter presenter;
  bool needsRepaint = true;
  bool pointerGrabbed = false;
  std::chrono::steady_clock::time_point lastTick{};
  // The last press of the first button, for double clicks.
  unsigned long lastPressTime = 0;  // X server time
  int lastPressX = -100;
  int lastPressY = -100;
  // Keys whose press went to the host: their release follows it there.
  std::set<unsigned> forwardedKeys;
  unsigned long presentedFrames = 0;
};

#pragma GCC diagnostic pop

}  // namespace orq::qelm
