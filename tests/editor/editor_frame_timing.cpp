// Frame timing of the editor under its host: frames as the frame clock runs them, 600 at
// 1000 x 614 and at 2000 x 1228, with a live reduction display alone and with a knob turning as
// well; prints median and worst as Markdown.
// Not a test: scripts/editor-timing.sh runs it and writes docs/editor-performance.md.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor/editor_host.h"
#include "editor/fake_bridge.h"
#include "editor/native_editor.h"
#include "editor/widget_layout.h"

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
  SpectrumPacket packet;
  packet.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  packet.pointCount = 768;
  packet.channelCount = 2;
  packet.sampleRate = 48000.0;
  for (std::size_t k = 0; k < 768; ++k) {
    packet.frequency[k] = 20.0f * std::pow(1000.0f, static_cast<float>(k) / 767.0f);
  }
  EditorHost host;
  std::printf("| size | what changes each frame | frame median | frame worst | overlay drawn again "
              "| of a frame (medians): overlay, composition | pixels written per frame |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const float scale : {1.0f, 2.0f}) {
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(create_native_editor(bridge));
    Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
    scaling->setContentScaleFactor(scale);
    if (view->attached(host.window(), Steinberg::kPlatformTypeHWND) != Steinberg::kResultOk) return 1;
    auto& editor = *static_cast<NativeEditor*>(view.get());
    editor.frameClock().stop();  // the loop below sends the ticks
    // The reduction display alone; with the Depth knob turning every frame, which redraws that
    // knob on the overlay; with band 2 dragged (frequency and sensitivity), which redraws the
    // handle and the part of the curve that moved.
    enum class Turning { Nothing, Knob, Band };
    for (const Turning turning : {Turning::Nothing, Turning::Knob, Turning::Band}) {
      std::vector<double> times;
      std::vector<double> overlayTimes;
      std::vector<double> composeTimes;
      const unsigned long long pixelsBefore = editor.renderStats().pixelsComposed;
      const unsigned long fullBefore = editor.renderStats().overlayBuilds;
      const unsigned long regionsBefore = editor.renderStats().overlayRegionUpdates;
      for (int n = 0; n < frames + 10; ++n) {
        // A moving resonance, so the reduction area changes every frame.
        packet.sequence += 1;
        for (std::size_t k = 0; k < 768; ++k) {
          const double d = (static_cast<double>(k) - 400.0 - 200.0 * std::sin(n * 0.05)) / 25.0;
          for (std::size_t c = 0; c < 2; ++c) {
            packet.reductionDb[c][k] = static_cast<float>(3.0 * std::exp(-d * d) + 0.3);
          }
        }
        bridge.packet = packet;
        if (turning == Turning::Knob) {
          bridge.raw[ParameterIndex::Depth] = static_cast<float>(n % 90) * 0.2f;
        } else if (turning == Turning::Band) {
          // Dragged as a hand drags it: across and up or down, so the curve's bell moves too.
          bridge.raw[nodeFreq[2]] = 200.0f * std::pow(2.0f, static_cast<float>(n % 100) * 0.05f);
          bridge.raw[bandSens[1]] = 6.0f + 3.0f * std::sin(static_cast<float>(n) * 0.1f);
        }
        const double overlayBefore = editor.renderStats().overlayMilliseconds;
        const double composeBefore = editor.renderStats().composeMilliseconds;
        const double t = frame(editor);
        if (n >= 10) {  // the first frames build the layers and knob faces
          times.push_back(t);
          overlayTimes.push_back(editor.renderStats().overlayMilliseconds - overlayBefore);
          composeTimes.push_back(editor.renderStats().composeMilliseconds - composeBefore);
        }
      }
      const Figures f = figures(times);
      const char* what = turning == Turning::Nothing ? "reduction display"
                         : turning == Turning::Knob  ? "reduction display and a knob"
                                                     : "reduction display and a band dragged";
      std::printf("| %d x %d | %s | %.2f ms | %.2f ms | %lu complete, %lu in regions "
                  "| %.2f ms, %.2f ms | %.0f |\n",
                  static_cast<int>(1000 * scale), static_cast<int>(614 * scale), what, f.median,
                  f.worst, editor.renderStats().overlayBuilds - fullBefore,
                  editor.renderStats().overlayRegionUpdates - regionsBefore,
                  figures(overlayTimes).median, figures(composeTimes).median,
                  static_cast<double>(editor.renderStats().pixelsComposed - pixelsBefore) /
                      static_cast<double>(frames + 10));
      std::fflush(stdout);
    }
    view->removed();
  }
  return 0;
}
