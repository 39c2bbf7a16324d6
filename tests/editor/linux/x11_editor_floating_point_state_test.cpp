// The editor's frames on Linux run inside the host's run loop on its UI thread: whatever MXCSR the
// host runs that thread with (rounding, flush-to-zero, denormals-are-zero, exception masks) is
// still in force after attaching, after every turn of the loop that draws frames and takes input,
// after a refused second attach and after removal.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <chrono>

#include "editor/linux/x11_editor_view.h"
#include "editor/linux/x11_test_host.h"
#include "host/host_application.h"
#include "parameters/parameter_table.h"
#include "plugin/controller/controller.h"
#include "support/host_float_modes.h"

namespace orq::qelm::test_editor {
namespace {

using namespace Steinberg;
using namespace std::chrono_literals;

using ::orq::test::controlBits;
using ::orq::test::HostMode;
using ::orq::test::kHostModes;

TEST(X11EditorFloatingPointState, FramesAndInputLeaveTheUiThreadAsFound) {
  static X11TestHost host;
  IPtr<Vst::IHostApplication> application = orq::test::makeHostApplication();
  IPtr<Controller> controller = owned(new Controller());
  ASSERT_EQ(controller->initialize(application), kResultOk);
  const unsigned original = _mm_getcsr();
  for (const HostMode& mode : kHostModes) {
    SCOPED_TRACE(mode.name);
    IPtr<IPlugView> view = owned(controller->createView("editor"));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
    _mm_setcsr(mode.mxcsr);
    EXPECT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(controlBits(), mode.mxcsr) << "attached";
    EXPECT_EQ(view->attached(host.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(controlBits(), mode.mxcsr) << "attached again";

    auto& editor = static_cast<X11EditorView&>(*view);
    const unsigned long framesBefore = editor.framesPresented();
    // Frames drawn for parameter changes, a wheel turn and a drag over the plot, each followed
    // by turns of the loop.
    for (int turn = 0; turn < 12; ++turn) {
      ASSERT_TRUE(controller->editRaw(ParameterIndex::Depth, turn % 2 == 0 ? 3.0f : 9.0f));
      if (turn == 4) host.scroll(120, 120, 2);
      if (turn == 6) host.press(500, 300);
      if (turn == 8) host.moveTo(540, 280);
      if (turn == 10) host.release();
      host.loop.run(20ms);
      EXPECT_EQ(controlBits(), mode.mxcsr) << "turn " << turn;
    }
    EXPECT_GT(editor.framesPresented(), framesBefore);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(controlBits(), mode.mxcsr) << "removed";
    _mm_setcsr(original);
  }
  EXPECT_EQ(controller->terminate(), kResultOk);
}

}  // namespace
}  // namespace orq::qelm::test_editor
