/*
 * Keeps two packets, the newest one taken and the one on show, and eases the shown reduction
 * toward the newest. takePacket sets the target, animationStep turns a frame time into a bounded
 * step, and easeReduction applies such a step. The handles follow the same pattern: hoveredNode
 * picks the target and easeHover moves the highlights. The boolean results tell the caller whether
 * something changed.
 */
#include "editor/spectrum_display.h"

#include <algorithm>
#include <cmath>

#include "editor/widget_layout.h"

namespace orq::qelm {

bool displayablePacket(const SpectrumPacket& packet) {
  return (packet.channelCount == 1 || packet.channelCount == 2) && packet.pointCount >= 2 &&
         packet.pointCount <= kSpectrumPointCount && (packet.flags & kPacketHasPoints) != 0 &&
         std::isfinite(packet.sampleRate) && packet.sampleRate > 0.0;
}

PacketUpdate takePacket(SpectrumDisplay& display, const SpectrumPacket& packet) {
  PacketUpdate update;
  if (!displayablePacket(packet)) return update;
  const SpectrumPacket& latest = display.latestPacket;
  if (display.haveSpectrum && packet.sequence == latest.sequence) return update;
  // latest refers into display, so the shapes must be compared before latestPacket is overwritten
  // below.
  const bool sameShape = display.haveSpectrum && packet.pointCount == latest.pointCount &&
                         packet.channelCount == latest.channelCount &&
                         packet.sampleRate == latest.sampleRate;
  if (!sameShape) {
    display.displayPacket = packet;
    // The copy brings in the new frequencies and counts; its reductions are cleared so that they
    // rise from zero.
    for (auto& row : display.displayPacket.reductionDb) row.fill(0.0f);
  }
  display.latestPacket = packet;
  display.haveSpectrum = true;
  if (packet.sampleRate != display.spectrumSampleRate) {
    display.spectrumSampleRate = packet.sampleRate;
    update.sampleRateChanged = true;
  }
  update.changed = true;
  return update;
}

double animationStep(double seconds) {
  // The negated test turns NaN into 0 as well.
  if (!(seconds > 0.0)) return 0.0;
  return std::min(seconds, 0.1);
}

bool easeReduction(SpectrumDisplay& display, double step) {
  if (!display.haveSpectrum) return false;
  const SpectrumPacket& target = display.latestPacket;
  // Exponential easing covers the same distance however the time is split into frames. A 6 ms step
  // closes about 63% of a rising gap but only about 12% of a falling one.
  const double rise = 1.0 - std::exp(-step / 0.006);
  const double fall = 1.0 - std::exp(-step / 0.045);
  const std::size_t channels = std::min<std::size_t>(target.channelCount, 2);
  const std::size_t points = std::min<std::size_t>(target.pointCount, kSpectrumPointCount);
  bool moved = false;
  for (std::size_t c = 0; c < channels; ++c) {
    auto& shown = display.displayPacket.reductionDb[c];
    const auto& wanted = target.reductionDb[c];
    for (std::size_t k = 0; k < points; ++k) {
      const double d = shown[k];
      const double t = wanted[k];
      double next = d + (t - d) * (d < t ? rise : fall);
      // Easing alone would approach the target ever more slowly, so the last small gap is closed
      // in one go.
      if (std::abs(next - t) < kSettledDb) next = t;
      const auto value = static_cast<float>(std::max(next, 0.0));
      moved = moved || value != shown[k];
      shown[k] = value;
    }
  }
  return moved;
}

int hoveredNode(PointF mouse, int selectedNode, int popup,
                const std::array<PointF, 6>& nodePositions) {
  if (selectedNode >= 0 && popup == 0 && nodePopupRect.contains(mouse)) return -1;
  const RectF* panel = popup == 1   ? &stereoRect
                       : popup == 2 ? &qualityRect
                       : popup == 3 ? &sidechainRect
                                    : nullptr;
  if (panel && panel->contains(mouse)) return -1;
  int best = -1;
  // This is 18 squared, which avoids a square root: offsets of 10 and 12 give 244 and count as a
  // hover. The strict comparison below leaves out a distance of exactly 18.
  float bestDistance = 324.0f;
  for (int n = 0; n < 6; ++n) {
    const float dx = nodePositions[static_cast<std::size_t>(n)].x - mouse.x;
    const float dy = nodePositions[static_cast<std::size_t>(n)].y - mouse.y;
    const float distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      best = n;
      bestDistance = distance;
    }
  }
  return best;
}

bool easeHover(std::array<float, 6>& hover, int hovered, double step) {
  const double factor = 1.0 - std::exp(-step / 0.045);
  bool moved = false;
  for (std::size_t k = 0; k < hover.size(); ++k) {
    // With hovered at -1 no index matches, so the highlights fade out together.
    const double target = static_cast<int>(k) == hovered ? 1.0 : 0.0;
    const double before = hover[k];
    const double next = std::clamp(before + (target - before) * factor, 0.0, 1.0);
    hover[k] = static_cast<float>(next);
    if (std::fabs(next - before) > 0.0001) moved = true;
  }
  return moved;
}

}  // namespace orq::qelm
