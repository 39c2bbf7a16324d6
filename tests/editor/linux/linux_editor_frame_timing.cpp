// Frame timing of the Linux editor under its host: frames as the host's run loop runs them (the
// timer's onTimer: events, the model's tick, the render and the changed rectangles sent to the
// X11 window), 600 at 1000 x 614 and at 2000 x 1228, with a live reduction display alone, with a knob
// turning and with a band moving as well; then the idle editor's share of one core. Prints
// Markdown rows.
// Not a test: scripts/editor-timing.sh runs it and writes its rows into docs/editor-performance.md.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "editor/linux/x11_editor_view.h"
#include "editor/timing_scenes.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

// Xlib's headers last: their macros would rename the project's own names.
#include "editor/linux/x11_test_host.h"

using namespace orq::qelm;
using namespace orq::qelm::test_editor;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's share of one core while the host's run loop runs for 5 s.
double idleShare(X11TestHost& host) {
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  host.loop.run(std::chrono::seconds(5));
  return (cpuSeconds() - cpuBefore) /
         std::chrono::duration<double>(Clock::now() - wallBefore).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  FakeBridge bridge;
  SpectrumPacket packet = timingPacket();
  X11TestHost host;
  for (const float scale : {1.0f, 2.0f}) {
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(create_x11_editor(bridge));
    Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
    view->setFrame(&host.frame);
    scaling->setContentScaleFactor(scale);
    if (view->attached(host.parentHandle(), Steinberg::kPlatformTypeX11EmbedWindowID) !=
        Steinberg::kResultOk) {
      return 1;
    }
    auto& editor = static_cast<X11EditorView&>(*view);
    if (scale == 1.0f) {
      std::printf("Frames reach the window %s.\n\n", editor.presentsThroughSharedMemory()
                                                        ? "through shared memory (MIT-SHM)"
                                                        : "through the connection (XPutImage)");
      SceneTimes::printHeader();
    }
    for (const Turning turning : kTurnings) {
      SceneTimes scene(editor.renderStats());
      for (int n = 0; n < frames + kWarmUpFrames; ++n) {
        advanceScene(bridge, packet, turning, n);
        scene.frameStarts();
        const auto start = Clock::now();
        editor.onTimer();  // the frame as the host's run loop calls it
        scene.frameEnded(n, ms(Clock::now() - start));
      }
      scene.printRow(scale, turning);
    }
    if (scale == 2.0f) {
      // After the packets stop: no packets, no input, the run loop's 60 Hz timer still firing.
      bridge.packet.reset();
      host.loop.run(std::chrono::milliseconds(500));  // the display settles
      std::printf("\nIdle editor at 2000 x 1228, 5 s of the host's run loop (test host included): "
                  "%.2f %% of one core after packets stopped, ",
                  100.0 * idleShare(host));
    }
    view->removed();
  }
  // A new editor that has had no packet yet.
  Steinberg::IPtr<Steinberg::IPlugView> fresh = Steinberg::owned(create_x11_editor(bridge));
  Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> freshScaling(fresh);
  fresh->setFrame(&host.frame);
  freshScaling->setContentScaleFactor(2.0f);
  if (fresh->attached(host.parentHandle(), Steinberg::kPlatformTypeX11EmbedWindowID) !=
      Steinberg::kResultOk) {
    return 1;
  }
  host.loop.run(std::chrono::milliseconds(500));
  const auto& freshEditor = static_cast<X11EditorView&>(*fresh);
  const unsigned long framesBefore = freshEditor.framesPresented();
  const double share = idleShare(host);
  std::printf("%.2f %% with no packet ever (%lu frames drawn meanwhile)\n", 100.0 * share,
              freshEditor.framesPresented() - framesBefore);
  fresh->removed();
  return 0;
}
