// Frame timing of the editor under its host: poll, paint and blit, 600 frames at 1000 x 614 and
// at 2000 x 1228 with a live reduction display; prints median and worst per phase as Markdown.
// Not a test: scripts/editor-timing.sh runs it and writes docs/editor-performance.md.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor/editor_host.h"
#include "editor/fake_bridge.h"
#include "editor/native_editor.h"

using namespace orq::qelm;
using namespace orq::qelm::test_editor;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median;
  double worst;
};

Figures figures(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  FakeBridge bridge;
  SpectrumPacket packet;
  packet.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  packet.pointCount = 768;
  packet.channelCount = 2;
  packet.sampleRate = 48000.0;
  for (std::size_t k = 0; k < 768; ++k) {
    packet.frequency[k] = 20.0f * std::pow(1000.0f, static_cast<float>(k) / 767.0f);
  }
  EditorHost host;
  std::printf("| size | poll median | poll worst | paint + blit median | paint + blit worst | frame median | frame worst |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const float scale : {1.0f, 2.0f}) {
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(create_native_editor(bridge));
    Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
    scaling->setContentScaleFactor(scale);
    if (view->attached(host.window(), Steinberg::kPlatformTypeHWND) != Steinberg::kResultOk) return 1;
    auto& editor = *static_cast<NativeEditor*>(view.get());
    editor.clock.stop();  // the loop below drives the frames
    std::vector<double> poll;
    std::vector<double> paint;
    std::vector<double> frame;
    for (int n = 0; n < frames + 10; ++n) {
      // A moving resonance, so the reduction area changes every frame.
      packet.sequence = static_cast<std::uint64_t>(n + 1);
      for (std::size_t k = 0; k < 768; ++k) {
        const double d = (static_cast<double>(k) - 400.0 - 200.0 * std::sin(n * 0.05)) / 25.0;
        for (std::size_t c = 0; c < 2; ++c) {
          packet.reductionDb[c][k] = static_cast<float>(3.0 * std::exp(-d * d) + 0.3);
        }
      }
      bridge.packet = packet;
      const auto t0 = Clock::now();
      editor.poll();
      const auto t1 = Clock::now();
      InvalidateRect(editor.window, nullptr, FALSE);
      UpdateWindow(editor.window);
      const auto t2 = Clock::now();
      if (n >= 10) {  // the first frames build the background and the knob faces
        poll.push_back(ms(t1 - t0));
        paint.push_back(ms(t2 - t1));
        frame.push_back(ms(t2 - t0));
      }
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    const Figures p = figures(poll);
    const Figures d = figures(paint);
    const Figures f = figures(frame);
    std::printf("| %d x %d | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n",
                static_cast<int>(1000 * scale), static_cast<int>(614 * scale), p.median, p.worst,
                d.median, d.worst, f.median, f.worst);
    std::fflush(stdout);
    view->removed();
  }
  return 0;
}
