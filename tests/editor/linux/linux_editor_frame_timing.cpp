// Frame timing of the Linux editor under its host: frames as the host's run loop runs them (the
// timer's onTimer: events, the model's tick, the render and the changed rectangles sent to the
// X11 window), 600 at 1000 x 614 and at 2000 x 1228, with a live reduction display alone, with a knob
// turning and with a band moving as well; then the idle editor's share of one core. Prints
// Markdown rows.
// Not a test: scripts/editor-timing.sh runs it and writes its rows into docs/editor-performance.md.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "editor/fake_bridge.h"
#include "editor/linux/x11_editor_view.h"
#include "editor/widget_layout.h"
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
      std::printf("| size | what changes each frame | frame median | frame worst | overlay drawn "
                  "again | of a frame (medians): overlay, composition | pixels written per frame "
                  "|\n");
      std::printf("|---|---|---|---|---|---|---|\n");
    }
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
          bridge.raw[ParameterIndex::Depth] =
              static_cast<float>(n % 90) * 0.2f;
        } else if (turning == Turning::Band) {
          // Dragged as a hand drags it: across and up or down, so the curve's bell moves too.
          bridge.raw[nodeFreq[2]] = 200.0f * std::pow(2.0f, static_cast<float>(n % 100) * 0.05f);
          bridge.raw[bandSens[1]] = 6.0f + 3.0f * std::sin(static_cast<float>(n) * 0.1f);
        }
        const double overlayBefore = editor.renderStats().overlayMilliseconds;
        const double composeBefore = editor.renderStats().composeMilliseconds;
        const auto start = Clock::now();
        editor.onTimer();  // the frame as the host's run loop calls it
        if (n >= 10) {
          times.push_back(ms(Clock::now() - start));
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
