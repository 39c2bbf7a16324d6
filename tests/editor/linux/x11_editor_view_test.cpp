// The editor's X11 window hosted as a Linux DAW hosts it: the controller's view attached to a host
// window, paced by the host's run loop, checked by the windows it makes, the handlers it
// registers, its pixels at both scales and what it leaves behind (input: x11_editor_input_test).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "editor/display_mapping.h"
#include "editor/expected_look.h"
#include "editor/linux/x11_editor_view.h"
#include "editor/linux/x11_test_host.h"
#include "editor/widget_layout.h"
#include "editor/hosted_controller.h"
#include "host/host_application.h"
#include "plugin/controller/controller.h"

namespace orq::qelm::test_editor {
namespace {

using namespace Steinberg;
using namespace std::chrono_literals;

X11EditorView& editorOf(IPlugView* view) { return static_cast<X11EditorView&>(*view); }


class X11Editor : public ::testing::Test {
 protected:
  // One host window for every test, as a DAW keeps its window while plug-ins come and go.
  static X11TestHost& host() {
    static X11TestHost shared;
    return shared;
  }

  IPtr<IPlugView> attachedView() {
    IPtr<IPlugView> view = c.createView();
    EXPECT_TRUE(view);
    if (!view) return view;
    EXPECT_EQ(view->setFrame(&host().frame), kResultOk);
    EXPECT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    return view;
  }

  // Runs the host's loop until the view has presented a frame it had not before.
  bool nextFrame(IPlugView* view) {
    const unsigned long before = editorOf(view).framesPresented();
    return host().loop.runUntil([&] { return editorOf(view).framesPresented() > before; }, 2s);
  }

  void TearDown() override {
    // Nothing a test left attached outlives it.
    EXPECT_TRUE(host().children().empty());
    EXPECT_TRUE(host().loop.eventHandlers().empty());
    EXPECT_TRUE(host().loop.timers().empty());
  }

  HostedController c;
};

TEST_F(X11Editor, AttachedMakesAChildWindowPacedByTheHostRunLoopAndRemovedUndoesIt) {
  IPtr<IPlugView> view = c.createView();
  ASSERT_TRUE(view);
  struct TypeCase {
    FIDString type;
    tresult supported;
  };
  for (const TypeCase& t : {TypeCase{kPlatformTypeX11EmbedWindowID, kResultTrue},
                            TypeCase{kPlatformTypeHWND, kResultFalse},
                            TypeCase{"", kResultFalse}, TypeCase{nullptr, kResultFalse}}) {
    EXPECT_EQ(view->isPlatformTypeSupported(t.type), t.supported) << (t.type ? t.type : "null");
  }

  ASSERT_EQ(view->setFrame(&host().frame), kResultOk);
  ASSERT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
  const std::vector<::Window> children = host().children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0], editorOf(view).windowId());
  int width = 0;
  int height = 0;
  bool viewable = false;
  ASSERT_TRUE(host().geometry(children[0], width, height, viewable));
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 614);
  EXPECT_TRUE(viewable);

  // The connection's descriptor and one 60 Hz timer, nothing else; frames come from the timer.
  ASSERT_EQ(host().loop.eventHandlers().size(), 1u);
  EXPECT_GE(host().loop.eventHandlers()[0].fd, 0);
  ASSERT_EQ(host().loop.timers().size(), 1u);
  EXPECT_EQ(host().loop.timers()[0].milliseconds, 16u);
  EXPECT_TRUE(nextFrame(view));

  // A second attach is refused and changes nothing.
  EXPECT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(host().children().size(), 1u);

  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_TRUE(host().children().empty());
  EXPECT_TRUE(host().loop.eventHandlers().empty());
  EXPECT_TRUE(host().loop.timers().empty());
  EXPECT_FALSE(host().geometry(children[0], width, height, viewable));

  // Removed, the view can be attached again.
  ASSERT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_TRUE(nextFrame(view));
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(X11Editor, AttachIsRefusedWithoutTheHostRunLoopOrAWindowAndLeavesNothing) {
  struct RefusedCase {
    const char* name;
    IPlugFrame* frame;
    bool parent;
    std::uintptr_t foreignParent;  // a window id that names no window, when not 0
    FIDString type;
  };
  const RefusedCase cases[] = {
      {"no plug frame", nullptr, true, 0, kPlatformTypeX11EmbedWindowID},
      {"a frame without a run loop", &host().frameWithoutRunLoop, true, 0,
       kPlatformTypeX11EmbedWindowID},
      {"no parent", &host().frame, false, 0, kPlatformTypeX11EmbedWindowID},
      {"the Windows platform type", &host().frame, true, 0, kPlatformTypeHWND},
      {"no platform type", &host().frame, true, 0, nullptr},
      {"a parent that is no window", &host().frame, false, 0x3FFFFFF, kPlatformTypeX11EmbedWindowID},
  };
  IPtr<IPlugView> view = c.createView();
  ASSERT_TRUE(view);
  for (const RefusedCase& r : cases) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(view->setFrame(r.frame), kResultOk);
    void* parent = r.foreignParent ? reinterpret_cast<void*>(r.foreignParent)
                   : r.parent      ? host().parentHandle()
                                   : nullptr;
    EXPECT_EQ(view->attached(parent, r.type), kResultFalse);
    EXPECT_TRUE(host().children().empty());
    EXPECT_TRUE(host().loop.eventHandlers().empty());
    EXPECT_TRUE(host().loop.timers().empty());
    EXPECT_EQ(editorOf(view).windowId(), 0u);
  }
  // None of the refusals left the view half attached.
  ASSERT_EQ(view->setFrame(&host().frame), kResultOk);
  ASSERT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_TRUE(nextFrame(view));
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(X11Editor, PanelsCurveAndHandlesWhereTheMappingPutsThem) {
  onlyFlatBandOne(c);
  IPtr<IPlugView> view = attachedView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(nextFrame(view));
  const Capture shot = host().capture(1000, 614);
  EXPECT_TRUE(shot.savePng("linux-editor"));
  expectTheEditorLook(shot, 1.0, c.controller->getRaw(nodeFreq[0]));
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(X11Editor, SizesAsOnWindowsAndTheWindowFollows) {
  IPtr<IPlugView> view = attachedView();
  ASSERT_TRUE(view);
  struct SizeCase {
    int width;
    int height;
    tresult answer;
  };
  // Any shape that shows the design at 500 to 4000 pixels wide (the design fitted into it).
  for (const SizeCase& s : {SizeCase{1000, 613, kResultOk}, SizeCase{1000, 615, kResultOk},
                            SizeCase{1000, 612, kResultOk}, SizeCase{1500, 921, kResultOk},
                            SizeCase{499, 306, kResultFalse}, SizeCase{4001, 2457, kResultFalse},
                            SizeCase{0, 614, kResultFalse}, SizeCase{1000, 614, kResultOk}}) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    ViewRect before;
    ASSERT_EQ(view->getSize(&before), kResultOk);
    ViewRect size(0, 0, s.width, s.height);
    EXPECT_EQ(view->onSize(&size), s.answer);
    // The window has the accepted size, or keeps the one it had.
    int width = 0;
    int height = 0;
    bool viewable = false;
    ASSERT_TRUE(host().geometry(editorOf(view).windowId(), width, height, viewable));
    EXPECT_EQ(width, s.answer == kResultOk ? s.width : before.getWidth());
    EXPECT_EQ(height, s.answer == kResultOk ? s.height : before.getHeight());
  }
  EXPECT_EQ(view->onSize(nullptr), kResultFalse);

  struct ConstraintCase {
    int width;
    int wantWidth;
    int wantHeight;
  };
  for (const ConstraintCase& k : {ConstraintCase{300, 500, 307}, ConstraintCase{5000, 4000, 2456},
                                  ConstraintCase{1500, 1500, 921}}) {
    ViewRect asked(10, 20, 10 + k.width, 20 + 100);
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultOk);
    EXPECT_EQ(asked.left, 10);
    EXPECT_EQ(asked.top, 20);
    EXPECT_EQ(asked.getWidth(), k.wantWidth);
    EXPECT_EQ(asked.getHeight(), k.wantHeight);
  }
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(X11Editor, ContentScaleTwoAsksTheFrameAndDrawsTheDesignTwiceAsLarge) {
  onlyFlatBandOne(c);
  IPtr<IPlugView> view = attachedView();
  ASSERT_TRUE(view);
  FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
  ASSERT_TRUE(scaling);
  host().frame.resizeRequests.clear();
  for (const float refused : {4.01f, 0.49f, std::nanf("")}) {
    EXPECT_EQ(scaling->setContentScaleFactor(refused), kResultFalse) << refused;
  }
  EXPECT_TRUE(host().frame.resizeRequests.empty());

  // A frame that refuses the size leaves the view as it was.
  host().frame.resizeAnswer = kResultFalse;
  EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultFalse);
  host().frame.resizeAnswer = kResultOk;
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 1000);

  ASSERT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
  ASSERT_EQ(host().frame.resizeRequests.size(), 2u);
  EXPECT_EQ(host().frame.resizeRequests[1].getWidth(), 2000);
  EXPECT_EQ(host().frame.resizeRequests[1].getHeight(), 1228);
  int width = 0;
  int height = 0;
  bool viewable = false;
  ASSERT_TRUE(host().geometry(editorOf(view).windowId(), width, height, viewable));
  EXPECT_EQ(width, 2000);
  EXPECT_EQ(height, 1228);
  ASSERT_TRUE(nextFrame(view));
  const Capture shot = host().capture(2000, 1228);
  EXPECT_TRUE(shot.savePng("linux-editor-scale-2"));
  expectTheEditorLook(shot, 2.0, c.controller->getRaw(nodeFreq[0]));

  // Back to the design's size for the tests after this one.
  ASSERT_EQ(scaling->setContentScaleFactor(1.0f), kResultOk);
  EXPECT_EQ(view->removed(), kResultOk);
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Each cycle opens a display connection, a window and a back buffer and registers two handlers;
// after 100 none of them is left (LeakSanitizer checks the memory in the sanitizer build). The
// descriptors are counted from the end of the first cycle, which loads what the libraries keep.
TEST_F(X11Editor, HundredOpenCloseCyclesLeaveNothingBehind) {
  int descriptorsAfterFirst = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    IPtr<IPlugView> view = attachedView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(nextFrame(view)) << "cycle " << cycle;
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_TRUE(host().children().empty()) << "cycle " << cycle;
    if (cycle == 0) descriptorsAfterFirst = openDescriptors();
  }
  EXPECT_EQ(openDescriptors(), descriptorsAfterFirst);
}

}  // namespace
}  // namespace orq::qelm::test_editor
