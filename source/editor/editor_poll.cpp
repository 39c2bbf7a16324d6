// The per-frame update, run on every frame tick and once at attach.
#include <bit>
#include <cstdint>

#include "editor/native_editor.h"

namespace orq::qelm {

void NativeEditor::poll() {
  const auto now = std::chrono::steady_clock::now();
  // On the first call lastPoll still equals the clock's zero time point, so there is nothing to
  // subtract and the step counts as 1/60 s.
  const double seconds = lastPoll == std::chrono::steady_clock::time_point{}
                             ? 1.0 / 60.0
                             : std::chrono::duration<double>(now - lastPoll).count();
  lastPoll = now;
  const double step = animationStep(seconds);
  bool changed = false;

  for (std::size_t index = 0; index < kParameterCount; ++index) {
    const float raw = bridge.getRaw(index);
    // Comparing bits keeps a NaN from counting as a change on every tick, since NaN never equals
    // itself as a float.
    if (std::bit_cast<std::uint32_t>(raw) != std::bit_cast<std::uint32_t>(cachedRaw[index])) {
      cachedRaw[index] = raw;
      if (isNodeParameter(index)) curvesDirty = true;
      changed = true;
    }
  }

  const std::int32_t node = selectedNodeFromRaw(bridge.getRaw(layout_parameter::selectedBand));
  if (node != selectedNode) {
    // The text edit is ended while selectedNode still names the old node.
    finishTextEdit(false, false, false);
    selectedNode = node;
    if (node != -1) popup = 0;
  }

  SpectrumPacket packet;
  if (bridge.readSpectrumSnapshot(packet)) {
    const PacketUpdate update = takePacket(spectrum, packet);
    if (update.sampleRateChanged) {
      curvesDirty = true;
      changed = true;
    }
    if (update.changed) spectrumMoved = true;
  }

  // Runs without a new packet too, so the easing goes on between packets.
  if (spectrum.haveSpectrum) {
    easeReduction(spectrum, step);
    spectrumMoved = true;
  }

  std::array<PointF, kNodeCount> positions;
  for (std::size_t n = 0; n < kNodeCount; ++n) positions[n] = nodePosition(bridge, static_cast<int>(n));
  const int hovered = hoveredNode(mouse, selectedNode, popup, positions);
  // Kept out of the condition below, where a true changed would skip the call and stall the
  // easing.
  const bool hoverMoved = easeHover(hover, hovered, step);

  if (changed || hoverMoved) needsRepaint = true;
}

}  // namespace orq::qelm
