#include "editor/linux/x11_editor_view.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "editor/linux/background_panels.h"
#include "editor/linux/view_sizing.h"
#include "editor/linux/x11_error_trap.h"
#include "editor/linux/x11_keys.h"

namespace orq::qelm {

using namespace Steinberg;

X11EditorView::X11EditorView(EditorBridge& editorBridge)
    : CPluginView(nullptr), bridge(editorBridge) {
  rect = ViewRect(0, 0, kDesignWidth, kDesignHeight);
}

X11EditorView::~X11EditorView() {
  detach();
  bridge.releaseOwner();
}

IPlugView* create_x11_editor(EditorBridge& bridge) {
  auto* view = new X11EditorView(bridge);
  bridge.retainOwner();
  return view;  // the new object's one reference goes to the caller
}

tresult PLUGIN_API X11EditorView::queryInterface(const TUID queried, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(queried, IPlugViewContentScaleSupport::iid)) {
    addRef();
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(queried, IPlugView::iid)) {
    addRef();
    *obj = static_cast<IPlugView*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(queried, Linux::IEventHandler::iid)) {
    addRef();
    *obj = static_cast<Linux::IEventHandler*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(queried, Linux::ITimerHandler::iid)) {
    addRef();
    *obj = static_cast<Linux::ITimerHandler*>(this);
    return kResultOk;
  }
  return CPluginView::queryInterface(queried, obj);
}

tresult PLUGIN_API X11EditorView::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                      : kResultFalse;
}

tresult PLUGIN_API X11EditorView::attached(void* parent, FIDString type) {
  if (!type || !parent || display || std::strcmp(type, kPlatformTypeX11EmbedWindowID) != 0) {
    return kResultFalse;
  }
  // Without the host's run loop nothing would pace the frames or read the connection.
  if (!plugFrame) return kResultFalse;
  Linux::IRunLoop* loop = nullptr;
  if (plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) !=
          kResultOk ||
      !loop) {
    return kResultFalse;
  }
  runLoop = owned(loop);

  display = XOpenDisplay(nullptr);
  if (!display) {
    detach();
    return kResultFalse;
  }
  parentWindow = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(parent));
  Visual* visual = nullptr;
  bool created = false;
  {
    X11ErrorTrap trap(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // every pixel is drawn; no flash of a background
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    window = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(rect.getWidth()),
                           static_cast<unsigned>(rect.getHeight()), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    announceWindow();
    XMapWindow(display, window);
    XWindowAttributes made{};
    const bool queried = XGetWindowAttributes(display, window, &made) != 0;
    created = queried && !trap.failed();
    visual = made.visual;
  }
  if (!created) {
    window = 0;  // never made: the parent is no window
    detach();
    return kResultFalse;
  }
  if (!surface.open(display, window, visual, rect.getWidth(), rect.getHeight()) ||
      runLoop->registerEventHandler(this, ConnectionNumber(display)) != kResultOk) {
    detach();
    return kResultFalse;
  }
  eventHandlerRegistered = true;
  if (runLoop->registerTimer(this, kFrameIntervalMilliseconds) != kResultOk) {
    detach();
    return kResultFalse;
  }
  timerRegistered = true;
  systemWindow = parent;
  needsRepaint = true;
  XFlush(display);
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::removed() {
  detach();
  systemWindow = nullptr;
  return kResultOk;
}

void X11EditorView::announceWindow() {
  // XEmbed: protocol version 0, not asking to be mapped (the view maps its window itself, and an
  // embedding host may map it too). Hosts that embed through XEmbed read this when the window
  // appears.
  const Atom embedInfo = XInternAtom(display, "_XEMBED_INFO", False);
  const long info[2] = {0, 0};
  XChangeProperty(display, window, embedInfo, embedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XStoreName(display, window, kEditorWindowTitle);
  XClassHint hint{};
  std::string name = kEditorWindowName;
  std::string windowClass = kEditorWindowClass;
  hint.res_name = name.data();
  hint.res_class = windowClass.data();
  XSetClassHint(display, window, &hint);
}

void X11EditorView::detach() {
  if (runLoop) {
    if (timerRegistered) runLoop->unregisterTimer(this);
    if (eventHandlerRegistered) runLoop->unregisterEventHandler(this);
  }
  timerRegistered = eventHandlerRegistered = false;
  runLoop = nullptr;
  surface.close();
  frame.reset();
  if (display) {
    if (window) {
      // The host may have destroyed its window, and ours with it, already.
      X11ErrorTrap trap(display);
      XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
  }
  window = 0;
  parentWindow = 0;
  display = nullptr;
}

tresult PLUGIN_API X11EditorView::onSize(ViewRect* newSize) {
  if (!newSize) return kResultFalse;
  const long long width = static_cast<long long>(newSize->right) - newSize->left;
  const long long height = static_cast<long long>(newSize->bottom) - newSize->top;
  if (!acceptsViewSize(width, height)) return kResultFalse;
  rect = *newSize;
  if (display && window) {
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    surface.resize(static_cast<int>(width), static_cast<int>(height));
    XSync(display, False);  // the host sees the new size when this returns
  }
  needsRepaint = true;
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::onFocus(TBool state) {
  if (state && display && window) {
    X11ErrorTrap trap(display);  // a window that is not viewable yet cannot take the focus
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::canResize() { return kResultTrue; }

tresult PLUGIN_API X11EditorView::checkSizeConstraint(ViewRect* constrained) {
  if (!constrained) return kInvalidArgument;
  constrainViewSize(*constrained);
  return kResultOk;
}

tresult PLUGIN_API X11EditorView::setContentScaleFactor(ScaleFactor factor) {
  ViewRect scaled;
  if (!viewSizeForScale(factor, scaled)) return kResultFalse;
  if (plugFrame) {
    const tresult answer = plugFrame->resizeView(this, &scaled);
    if (answer != kResultOk) return answer;
  }
  return onSize(&scaled);
}

DesignPlacement X11EditorView::placement() const {
  return placeDesign(rect.getWidth(), rect.getHeight());
}

void PLUGIN_API X11EditorView::onFDIsSet(Linux::FileDescriptor /*fd*/) { drainEvents(); }

void PLUGIN_API X11EditorView::onTimer() {
  // Xlib may have read events into its queue during an earlier call, where the descriptor no
  // longer shows them: each frame looks too.
  drainEvents();
  if (needsRepaint && display) {
    needsRepaint = false;
    drawFrame();
  }
}

void X11EditorView::drainEvents() {
  if (!display) return;
  while (display && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    handleEvent(event);
  }
}

void X11EditorView::handleEvent(XEvent& event) {
  switch (event.type) {
    case Expose:
      needsRepaint = true;
      break;
    case ButtonPress:
      // A click gives the editor the keyboard focus, as on Windows.
      onFocus(true);
      break;
    case KeyPress:
    case KeyRelease:
      forwardKey(event.xkey);
      break;
    default:
      break;
  }
}

void X11EditorView::forwardKey(XKeyEvent& event) {
  if (!parentWindow) return;
  X11ErrorTrap trap(display);
  XKeyEvent forwarded = event;
  forwarded.window = parentWindow;
  forwarded.subwindow = None;
  forwarded.send_event = True;
  XSendEvent(display, parentWindow, True,
             event.type == KeyPress ? KeyPressMask : KeyReleaseMask,
             reinterpret_cast<XEvent*>(&forwarded));
}

void X11EditorView::drawFrame() {
  const int width = rect.getWidth();
  const int height = rect.getHeight();
  if (!frame || frame->width() != width || frame->height() != height) {
    frame = canvases.createImage(width, height);
    if (!frame) return;
  }
  {
    std::unique_ptr<Canvas> canvas = canvases.canvasOn(*frame);
    if (!canvas) return;
    paintBackgroundPanels(*canvas, placement());
  }
  surface.present(static_cast<CairoImage&>(*frame).surface());
  // Waits until the server has the frame: frames never pile up in a busy server.
  XSync(display, False);
  ++presentedFrames;
}

}  // namespace orq::qelm
