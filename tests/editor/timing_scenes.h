#pragma once
// The scenes both editors' frame-timing programs run, and the Markdown row each prints. Every
// frame moves a resonance in the reduction display; a scene adds nothing more, a knob turning, or
// band 2 dragged as a hand drags it (frequency and sensitivity, so the curve's bell moves too).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "editor/editor_renderer.h"
#include "editor/fake_bridge.h"
#include "editor/widget_layout.h"

namespace orq::qelm::test_editor {

enum class Turning { Nothing, Knob, Band };
inline constexpr Turning kTurnings[] = {Turning::Nothing, Turning::Knob, Turning::Band};

// The first frames build the layers and knob faces; they are run but not timed.
inline constexpr int kWarmUpFrames = 10;

inline SpectrumPacket timingPacket() {
  SpectrumPacket packet;
  packet.flags = kPacketHasRawState | kPacketHasPoints | kPacketHasPeak;
  packet.pointCount = 768;
  packet.channelCount = 2;
  packet.sampleRate = 48000.0;
  for (std::size_t k = 0; k < 768; ++k) {
    packet.frequency[k] = 20.0f * std::pow(1000.0f, static_cast<float>(k) / 767.0f);
  }
  return packet;
}

// Frame n of a scene: the next packet, with the resonance moved, and the knob or band turned.
inline void advanceScene(FakeBridge& bridge, SpectrumPacket& packet, Turning turning, int n) {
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
    bridge.raw[nodeFreq[2]] = 200.0f * std::pow(2.0f, static_cast<float>(n % 100) * 0.05f);
    bridge.raw[bandSens[1]] = 6.0f + 3.0f * std::sin(static_cast<float>(n) * 0.1f);
  }
}

// A scene's frame times and what the renderer did meanwhile.
class SceneTimes {
 public:
  explicit SceneTimes(const RenderStats& stats) : stats_(stats), atStart_(stats) {}

  // Around frame n: frameStarts() before it, frameEnded() after it with its wall time.
  void frameStarts() { beforeFrame_ = stats_; }
  void frameEnded(int n, double milliseconds) {
    ++framesRun_;
    if (n < kWarmUpFrames) return;
    times_.push_back(milliseconds);
    overlay_.push_back(stats_.overlayMilliseconds - beforeFrame_.overlayMilliseconds);
    compose_.push_back(stats_.composeMilliseconds - beforeFrame_.composeMilliseconds);
  }

  static void printHeader() {
    std::printf("| size | what changes each frame | frame median | frame worst | overlay drawn again "
                "| of a frame (medians): overlay, composition | pixels written per frame |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
  }

  void printRow(float scale, Turning turning) const {
    const char* what = turning == Turning::Nothing ? "reduction display"
                       : turning == Turning::Knob  ? "reduction display and a knob"
                                                   : "reduction display and a band dragged";
    std::printf("| %d x %d | %s | %.2f ms | %.2f ms | %lu complete, %lu in regions "
                "| %.2f ms, %.2f ms | %.0f |\n",
                static_cast<int>(1000 * scale), static_cast<int>(614 * scale), what,
                median(times_), worst(times_), stats_.overlayBuilds - atStart_.overlayBuilds,
                stats_.overlayRegionUpdates - atStart_.overlayRegionUpdates, median(overlay_),
                median(compose_),
                static_cast<double>(stats_.pixelsComposed - atStart_.pixelsComposed) /
                    static_cast<double>(std::max(framesRun_, 1)));
    std::fflush(stdout);
  }

 private:
  static double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  static double worst(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
  }

  const RenderStats& stats_;
  RenderStats atStart_;
  RenderStats beforeFrame_;
  int framesRun_ = 0;
  std::vector<double> times_, overlay_, compose_;
};

}  // namespace orq::qelm::test_editor
