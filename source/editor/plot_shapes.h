#pragma once
// The two shapes drawn in the plot each frame, computed without drawing: the outline of the
// gain-reduction area and the composite curve of the six nodes.
#include <array>
#include <vector>

#include "editor/geometry.h"
#include "plugin/spectrum_packet.h"

namespace orq::qelm {

class EditorBridge;

inline constexpr std::size_t kCurvePointCount = 161;
using CurvePoints = std::array<PointF, kCurvePointCount>;

// The 0 dB line of the plot, which the reduction area never rises above.
inline constexpr float kZeroLevelY = 277.45248f;

// The top edge of the reduction area as cubic Bezier points (start, then two control points and
// an end point per segment): the largest reduction over the channels at each point between 50 Hz
// and 20 kHz, joined by monotone tangents, starting at the plot's left edge. Empty with fewer than
// two such points.
std::vector<PointF> reductionOutline(const SpectrumPacket& display);

// The product of every switched-on node's curve at 161 frequencies equally spaced in screen x,
// as screen points on the level axis. Curves are designed at four times sampleRate.
void compositeCurve(const EditorBridge& bridge, double sampleRate, CurvePoints& out);

}  // namespace orq::qelm
