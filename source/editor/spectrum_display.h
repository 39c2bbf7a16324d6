#pragma once
// The displayed gain reduction and node highlights, moved each frame toward their targets: which
// packets the display takes, how the shown reduction eases toward the newest one, which node the
// mouse hovers and how the hover highlights follow it.
#include <array>
#include <cstdint>

#include "editor/geometry.h"
#include "plugin/spectrum_packet.h"

namespace orq::qelm {

struct SpectrumDisplay {
  bool haveSpectrum = false;
  double spectrumSampleRate = 48000.0;
  SpectrumPacket displayPacket{};  // reductionDb holds the eased values shown
  SpectrumPacket latestPacket{};   // newest packet taken
};

struct PacketUpdate {
  bool changed = false;            // a new packet was taken
  bool sampleRateChanged = false;  // its rate differs from the one the curves were made for
};

// A packet the display can show: 1 or 2 channels, 2...768 points, point arrays present and a
// finite positive sample rate.
bool displayablePacket(const SpectrumPacket& packet);

// Takes a packet read from the controller. A repeat (same sequence) changes nothing; a packet of
// another shape (point count, channel count or rate) restarts the shown reduction from zero.
PacketUpdate takePacket(SpectrumDisplay& display, const SpectrumPacket& packet);

// The animation step for a frame time: at most 0.1 s, 0 when negative.
double animationStep(double seconds);

// Moves the shown reduction toward the newest packet: 6 ms rising, 45 ms falling. A value within
// kSettledDb of its target lands on it, so a held spectrum comes to rest; true while any shown
// value moved.
inline constexpr double kSettledDb = 1e-3;
bool easeReduction(SpectrumDisplay& display, double step);

// The node the mouse hovers: nearest within 18 units, the first on a tie, none (-1) inside an
// open panel or when none is close.
int hoveredNode(PointF mouse, int selectedNode, int popup,
                const std::array<PointF, 6>& nodePositions);

// Moves each hover amount toward 1 for the hovered node and 0 for the rest; true when any moved
// by more than 0.0001.
bool easeHover(std::array<float, 6>& hover, int hovered, double step);

}  // namespace orq::qelm
