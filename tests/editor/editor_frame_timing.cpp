// Frame timing of the editor under its host: frames as the frame clock runs them, 600 at
// 1000 x 614 and at 2000 x 1228, in each of the timing scenes (timing_scenes.h); prints Markdown
// rows.
// Not a test: scripts/editor-timing.sh runs it and writes docs/editor-performance.md.
#include <chrono>
#include <cstdlib>

#include "editor/editor_host.h"
#include "editor/native_editor.h"
#include "editor/timing_scenes.h"

using namespace orq::qelm;
using namespace orq::qelm::test_editor;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One frame as the frame clock runs it (poll, then a repaint when something changed: back buffer,
// plot, widgets, one blit), sent to the window as the clock's tick.
double frame(NativeEditor& editor) {
  const auto start = Clock::now();
  SendMessageW(editor.windowHandle(), kFrameTickMessage, 0, 0);
  const double elapsed = ms(Clock::now() - start);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  FakeBridge bridge;
  SpectrumPacket packet = timingPacket();
  EditorHost host;
  SceneTimes::printHeader();
  for (const float scale : {1.0f, 2.0f}) {
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(create_native_editor(bridge));
    Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
    scaling->setContentScaleFactor(scale);
    if (view->attached(host.window(), Steinberg::kPlatformTypeHWND) != Steinberg::kResultOk) return 1;
    auto& editor = *static_cast<NativeEditor*>(view.get());
    editor.frameClock().stop();  // the loop below sends the ticks
    for (const Turning turning : kTurnings) {
      SceneTimes scene(editor.renderStats());
      for (int n = 0; n < frames + kWarmUpFrames; ++n) {
        advanceScene(bridge, packet, turning, n);
        scene.frameStarts();
        scene.frameEnded(n, frame(editor));
      }
      scene.printRow(scale, turning);
    }
    view->removed();
  }
  return 0;
}
