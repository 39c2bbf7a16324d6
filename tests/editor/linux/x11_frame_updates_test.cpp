// What the X11 window shows after frames that sent it only what changed: the reduction display
// sweeping, a knob turning, the area recoloured. Once things rest, the window equals what an
// editor opened afresh on the same state shows when it sends its whole frame, through shared
// memory and through the connection alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "editor/design/palette.h"
#include "editor/fake_bridge.h"
#include "editor/sweeping_packet.h"
#include "editor/linux/x11_editor_view.h"
#include "editor/widget_layout.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

// Xlib's headers last: their macros would rename the project's own names.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "editor/linux/x11_test_host.h"

namespace orq::qelm::test_editor {
namespace {

using namespace Steinberg;
using namespace std::chrono_literals;

X11TestHost& host() {
  static X11TestHost shared;
  return shared;
}

IPtr<IPlugView> attachedEditor(FakeBridge& bridge, float scale) {
  IPtr<IPlugView> view = owned(create_x11_editor(bridge));
  FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
  EXPECT_EQ(view->setFrame(&host().frame), kResultOk);
  EXPECT_EQ(scaling->setContentScaleFactor(scale), kResultOk);
  EXPECT_EQ(view->attached(host().parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
  return view;
}

struct PresentCase {
  const char* name;
  bool refuseSharedMemory;
  float scale;
};

class X11FrameUpdates : public ::testing::TestWithParam<PresentCase> {
 protected:
  void TearDown() override {
    unsetenv("ORQ_EDITOR_NO_SHARED_MEMORY");
    EXPECT_TRUE(host().children().empty());
  }
};

TEST_P(X11FrameUpdates, AfterChangesSentInPartsTheWindowShowsWhatAFreshEditorShows) {
  const PresentCase& c = GetParam();
  const bool serverOffersSharedMemory = XShmQueryExtension(host().display()) != 0;
  if (c.refuseSharedMemory) {
    setenv("ORQ_EDITOR_NO_SHARED_MEMORY", "1", 1);
  } else {
    unsetenv("ORQ_EDITOR_NO_SHARED_MEMORY");
  }
  FakeBridge bridge;
  const int width = static_cast<int>(1000 * c.scale);
  const int height = static_cast<int>(614 * c.scale);

  IPtr<IPlugView> view = attachedEditor(bridge, c.scale);
  auto& editor = static_cast<X11EditorView&>(*view);
  EXPECT_EQ(editor.presentsThroughSharedMemory(),
            serverOffersSharedMemory && !c.refuseSharedMemory);
  const auto depth = static_cast<std::size_t>(ParameterIndex::Depth);
  for (int step = 0; step < 30; ++step) {
    bridge.packet = sweepingPacket(step);
    bridge.raw[depth] = static_cast<float>(step % 9) * 2.0f;          // the host turns a knob
    if (step == 15) bridge.raw[layout_parameter::mode] = 1.0f;        // the area's colours change
    editor.onTimer();
  }
  host().loop.run(800ms);  // the shown reduction comes to rest on the last packet
  const Capture shown = host().capture(width, height);
  const unsigned long completeFrames = editor.renderStats().completeFrames;
  view->removed();

  IPtr<IPlugView> fresh = attachedEditor(bridge, c.scale);
  host().loop.run(800ms);
  // The same size again makes the next frame go to the window whole.
  ViewRect size(0, 0, width, height);
  ASSERT_EQ(fresh->onSize(&size), kResultOk);
  host().loop.run(100ms);
  const Capture expected = host().capture(width, height);
  fresh->removed();

  ASSERT_EQ(shown.pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // The window shows the editor at all: its left panel, and the area's hard colour low in the
  // plot (at rest: 0.5 dB of reduction everywhere but at the resonance).
  const auto at = [&](float x, float y) {
    return shown.at(static_cast<int>(x * c.scale), static_cast<int>(y * c.scale));
  };
  EXPECT_TRUE(closeTo(at(10, 600), design::win::leftPanel, 2)) << std::hex << at(10, 600);
  EXPECT_TRUE(closeTo(at(900, 540), design::win::reductionHardBottom, 24)) << std::hex
                                                                            << at(900, 540);
  // Most frames went in parts: a full frame only when the window was new and when the area
  // changed colour.
  EXPECT_LE(completeFrames, 3u);
  if (shown.pixels != expected.pixels) {
    shown.savePng(std::string("frame-updates-") + c.name + "-kept");
    expected.savePng(std::string("frame-updates-") + c.name + "-fresh");
    ADD_FAILURE() << "the window kept stale pixels (captures saved)";
  }
}

INSTANTIATE_TEST_SUITE_P(Presentations, X11FrameUpdates,
                         ::testing::Values(PresentCase{"SharedMemory", false, 1.0f},
                                           PresentCase{"SharedMemoryAtScaleTwo", false, 2.0f},
                                           PresentCase{"Connection", true, 1.0f}),
                         [](const ::testing::TestParamInfo<PresentCase>& presentation) {
                           return std::string(presentation.param.name);
                         });

}  // namespace
}  // namespace orq::qelm::test_editor
