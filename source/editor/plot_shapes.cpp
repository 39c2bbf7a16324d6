/*
 * Turns a spectrum packet and the parameter values into screen points for the plot.
 * reductionOutline filters and maps packet points, then fits a smooth Bezier chain through them;
 * compositeCurve multiplies the magnitudes of the switched-on nodes and converts the product to
 * decibels and then to y. Both place x in a span 774 units wide starting at 226, so the two shapes
 * line up. The frequency table is built once and shared between calls.
 */
#include "editor/plot_shapes.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "curves/response_curves.h"
#include "editor/display_mapping.h"
#include "editor/widget_layout.h"
#include "editor/editor_bridge.h"

namespace orq::qelm {
namespace {

// Built on the first call and then reused. Index l stands for the fraction l / 160 of the plot
// width, which compositeCurve also uses for x, so both divisors must change together.
const std::array<float, kCurvePointCount>& curveFrequencies() {
  static const std::array<float, kCurvePointCount> frequencies = [] {
    std::array<float, kCurvePointCount> f{};
    for (std::size_t l = 0; l < kCurvePointCount; ++l) {
      f[l] = static_cast<float>(visual::presentationFrequency(static_cast<double>(l) / 160.0));
    }
    return f;
  }();
  return frequencies;
}

int clampedChoice(float raw, int last) {
  if (std::isnan(raw)) return 0;
  return static_cast<int>(std::clamp(std::lround(static_cast<double>(raw)), 0L,
                                     static_cast<long>(last)));
}

}  // namespace

std::vector<PointF> reductionOutline(const SpectrumPacket& display) {
  // Room for every packet point and the point at the left edge in front of them.
  std::array<PointF, kSpectrumPointCount + 1> points;
  std::size_t n = 1;
  const std::size_t count = std::min<std::size_t>(display.pointCount, kSpectrumPointCount);
  const std::size_t channels = std::min<std::size_t>(display.channelCount, 2);
  for (std::size_t k = 0; k < count; ++k) {
    const double hz = display.frequency[k];
    // The negated range test also skips a NaN frequency.
    if (!(hz >= 50.0 && hz <= 20000.0)) continue;
    float g = 0.0f;
    // With g as the first argument and 0 as its start, std::max ignores negative and NaN
    // reductions.
    for (std::size_t c = 0; c < channels; ++c) g = std::max(g, display.reductionDb[c][k]);
    const float x = static_cast<float>(visual::presentationPosition(hz) * 774.0) + 226.0f;
    const float y = std::clamp(visual::reductionY(g, visual::kReductionRange, 38.0, 512.0),
                               kZeroLevelY, 550.0f);
    points[n++] = {x, y};
  }
  // Index 0 is still unfilled, so n below 3 means fewer than two points, too few for secant[m - 2]
  // below.
  if (n < 3) return {};
  std::size_t first = 1;
  // A first point right of the edge has its y carried flat to x 226; otherwise slot 0 stays unset
  // and out of the span.
  if (points[1].x > 226.0f) {
    points[0] = {226.0f, points[1].y};
    first = 0;
  }
  const std::span<const PointF> p(points.data() + first, n - first);
  const std::size_t m = p.size();

  // Monotone tangents: secants at the ends, harmonic means inside, flat at extremes.
  std::array<float, kSpectrumPointCount + 1> secant{};
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const float dx = p[k + 1].x - p[k].x;
    secant[k] = dx != 0.0f ? (p[k + 1].y - p[k].y) / dx : 0.0f;
  }
  std::array<float, kSpectrumPointCount + 1> tangent{};
  tangent[0] = secant[0];
  tangent[m - 1] = secant[m - 2];
  for (std::size_t k = 1; k + 1 < m; ++k) {
    const float a = secant[k - 1];
    const float b = secant[k];
    // The harmonic mean leans toward the gentler slope and so prevents overshoot: 1 and 3 give
    // 1.5, not 2. Testing signs first keeps slopes such as 1 and -1 from dividing by zero.
    tangent[k] = (a == 0.0f || b == 0.0f || (a < 0.0f) != (b < 0.0f)) ? 0.0f
                                                                       : 2.0f * a * b / (a + b);
  }

  std::vector<PointF> bezier;
  bezier.reserve(3 * (m - 1) + 1);
  bezier.push_back(p[0]);
  for (std::size_t k = 0; k + 1 < m; ++k) {
    // Control points a third of the way along make the segment leave and arrive at the chosen
    // tangents.
    const float d = (p[k + 1].x - p[k].x) / 3.0f;
    bezier.push_back({p[k].x + d, p[k].y + tangent[k] * d});
    bezier.push_back({p[k + 1].x - d, p[k + 1].y - tangent[k + 1] * d});
    bezier.push_back(p[k + 1]);
  }
  return bezier;
}

void compositeCurve(const EditorBridge& bridge, double sampleRate, CurvePoints& out) {
  using namespace curves;
  const auto& frequencies = curveFrequencies();
  std::array<float, kCurvePointCount> product;
  product.fill(1.0f);
  std::array<float, kCurvePointCount> magnitudes{};
  const float rate = virtualRate(static_cast<float>(sampleRate), 4);
  for (std::size_t m = 0; m < kNodeCount; ++m) {
    if (!(bridge.getRaw(nodeOn[m]) >= 0.5f)) continue;
    InternalType type;
    float gainDb = 0.0f;
    if (m == 0) {
      // Low cut choices become types 4...7, high cut choices 0...3; gainDb stays 0 for both.
      type = static_cast<InternalType>(4 + clampedChoice(bridge.getRaw(kLowCutSlope), 3));
    } else if (m == 5) {
      type = static_cast<InternalType>(clampedChoice(bridge.getRaw(kHighCutSlope), 3));
    } else {
      type = publicMenuTypes[static_cast<std::size_t>(
          clampedChoice(bridge.getRaw(bandType[m - 1]), 5))];
      gainDb = bridge.getRaw(bandSens[m - 1]);
    }
    const Parameters parameters{bridge.getRaw(nodeFreq[m]), gainDb, bridge.getRaw(nodeQ[m]), rate};
    const Curve curve = generate(type, parameters);
    const MagnitudeResult result = evaluateGroupedMagnitude(
        curve, type, frequencies, rate, magnitudes, ResponseOptions{0, gainDb});
    // A nonzero status leaves the product as if the node were off.
    if (result.status != 0) continue;
    for (std::size_t l = 0; l < kCurvePointCount; ++l) product[l] *= magnitudes[l];
  }
  for (std::size_t l = 0; l < kCurvePointCount; ++l) {
    // A curve that did not evaluate to a number counts as flat.
    const double value = std::isnan(product[l]) ? 1.0 : static_cast<double>(product[l]);
    // The floor keeps the logarithm finite: magnitude 0 becomes -240 dB.
    const double level = 20.0 * std::log10(std::max(value, 1e-12));
    // Kept to 1/32 of a unit, far below what the eye tells apart: a node moved far away then
    // leaves a point exactly where it was, and only the part of the curve that moved is redrawn.
    // Counted from the 0 dB line, which a flat curve then keeps exactly.
    const double y = (visual::levelCurve(level) + 246.0) * 512.0 / 526.0 + 38.0;
    const double zero = static_cast<double>(kZeroLevelY);
    out[l] = {static_cast<float>(static_cast<double>(l) * 774.0 / 160.0 + 226.0),
              static_cast<float>(zero + std::round((y - zero) * 32.0) / 32.0)};
  }
}

}  // namespace orq::qelm
