// Computes one complete set of tables from the geometry, the shape and time controls and the
// nodes. Writes only into the buffers it is given; any failing step stops the build.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "curves/response_curves.h"
#include "engine/assets/asset_changes.h"
#include "engine/assets/engine_assets.h"
#include "engine/primitives/coefficient_design.h"

namespace orq::qelm::engine_assets {
namespace {

constexpr std::size_t kMaxTableLength = 2147483647;  // 2^31 - 1
// The built-in bell takes the slot after the six node curves. Its Q is chosen by mode in
// build_sensitivity.
constexpr float kBuiltInBellFrequency = 4000.0f;
constexpr float kBuiltInBellGainDb = 6.0f;
constexpr float kBuiltInBellWeight = 0.5f;

// Plain comparisons (false for NaN) without an early exit, so that the checks vectorise: a node
// automation runs them on the audio thread.
bool all_finite(std::span<const float> values) noexcept {
  constexpr float kMax = std::numeric_limits<float>::max();
  int finite = 1;
  for (const float v : values) {
    finite &= static_cast<int>(v >= -kMax) & static_cast<int>(v <= kMax);
  }
  return finite != 0;
}

bool all_non_negative_finite(std::span<const float> values) noexcept {
  constexpr float kMax = std::numeric_limits<float>::max();
  int valid = 1;
  // The lower bound admits -0, which compares equal to 0, and the upper one excludes infinity.
  for (const float v : values) valid &= static_cast<int>(v >= 0.0f) & static_cast<int>(v <= kMax);
  return valid != 0;
}

// Periodic Hann window of out.size() points, computed in double.
bool fill_periodic_hann(std::span<float> out) noexcept {
  // An empty span is refused before its size is used as a divisor.
  if (out.empty() || out.size() > kMaxTableLength) return false;
  const double step = 1.0 / static_cast<double>(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Dividing by the length, not the length minus one, makes the window periodic: four points
    // give 0, 0.5, 1, 0.5, and the next period would start at 0 again.
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) * step;
    out[i] = static_cast<float>((1.0 - std::cos(angle)) * 0.5);
  }
  return true;
}

// The gain that makes the overlap-added analysis frames sum to unity.
bool overlap_add_scale(std::span<const float> window, std::int32_t overlap, float& out) noexcept {
  float sum = 0.0f;
  for (const float v : window) {
    if (!std::isfinite(v)) return false;
    sum += v;
  }
  const float mean = sum / static_cast<float>(window.size());
  // Written as a negated test so that NaN is refused too, including the 0/0 of an empty window.
  // out is written only on success.
  if (!(mean > 0.0f && std::isfinite(mean)) || overlap < 1) return false;
  // Overlapping frames add up to mean * overlap on average, and the scale is its inverse. A Hann
  // window has mean 0.5, so an overlap of 4 sums to 2 and gives a scale of 0.5.
  const float scale = (1.0f / mean) / static_cast<float>(overlap);
  if (!std::isfinite(scale)) return false;
  out = scale;
  return true;
}

// Checks every array against the geometry before anything is written. The builders below rely on
// this: they loop over the size of one array while indexing others.
bool sized_for(const Geometry& g, const Buffers& b) noexcept {
  const auto bins = static_cast<std::size_t>(g.fft_size / 2 + 1);
  // Folds the size test over all the arguments. The magnitudes are listed one by one, so a change
  // of kCurveCount must be followed here by hand.
  const auto all_bins = [bins](auto&... v) { return ((v.size() == bins) && ...); };
  return b.analysis_window.size() == g.window_length && b.full_window.size() == g.fft_size &&
         b.response_window.size() == g.fft_size / 2 &&
         all_bins(b.attack, b.release, b.base_profile, b.exponents, b.frequency_exponents,
                  b.frequency_axis, b.correction_input, b.correction, b.peak_coefficients,
                  b.background_coefficients, b.temporal, b.magnitudes[0], b.magnitudes[1],
                  b.magnitudes[2], b.magnitudes[3], b.magnitudes[4], b.magnitudes[5],
                  b.magnitudes[6], b.sensitivity[0], b.sensitivity[1]);
}

bool build_windows(const Geometry& g, Buffers& out) noexcept {
  if (!fill_periodic_hann(out.analysis_window) || !fill_periodic_hann(out.full_window)) {
    return false;
  }
  // full_window has to be filled first. Its second half starts at the peak and falls: with 8
  // points, response_window becomes about 1, 0.854, 0.5, 0.146.
  const std::size_t half = out.full_window.size() / 2;
  std::copy_n(out.full_window.begin() + static_cast<std::ptrdiff_t>(half), half,
              out.response_window.begin());
  return overlap_add_scale(out.analysis_window, g.overlap, out.output_scale);
}

// Turns sharpness, selectivity and mode into one shape, then generates the peak and background
// coefficients from it with their own widths and limits. It reads out.base_profile, which must
// already be valid, either from this build's geometry step or from an earlier build into the same
// buffers.
bool build_detection_tables(const Geometry& g, const PhysicalControls& c, Buffers& out) noexcept {
  primitives::ShapeDesign shape{};
  if (!primitives::design_shape({c.sharpness, c.selectivity, c.mode}, shape)) return false;
  const auto rate = static_cast<float>(g.sample_rate);
  if (!primitives::generate_spatial_coefficients(
          {g.reference_bins, shape.peak_width, shape.reference_frequency, rate,
           shape.upper_exponent, shape.peak_limit},
          out.peak_coefficients) ||
      !primitives::generate_spatial_coefficients(
          {g.reference_bins, shape.background_width, shape.reference_frequency, rate,
           shape.upper_exponent, shape.background_limit},
          out.background_coefficients)) {
    return false;
  }
  // From the profile at selectivity 0 to a flat 0.8 at selectivity 1.
  const float flat_part = c.selectivity * 0.8f;
  for (std::size_t j = 0; j < out.exponents.size(); ++j) {
    // With a profile value of 0.5 and selectivity 0.25 the exponent is 0.5 * 0.75 + 0.2 = 0.575.
    out.exponents[j] = out.base_profile[j] * (1.0f - c.selectivity);
    if (flat_part != 0.0f) out.exponents[j] += flat_part;
  }
  return true;
}

bool build_temporal_tables(const Geometry& g, const PhysicalControls& c, Buffers& out) noexcept {
  const auto bins = static_cast<std::int32_t>(out.temporal.size());
  if (!primitives::generate_temporal_coefficients(
          {c.attack, c.release, c.mode, g.sample_rate, static_cast<std::int32_t>(g.window_length),
           g.overlap, bins},
          out.temporal)) {
    return false;
  }
  // attack and release repeat fields of temporal as plain float arrays, so all three must be
  // refreshed together.
  for (std::size_t j = 0; j < out.temporal.size(); ++j) {
    out.attack[j] = out.temporal[j].attack_coefficient;
    out.release[j] = out.temporal[j].release_coefficient;
  }
  return true;
}

// The tables that depend on the geometry alone.
bool build_geometry_tables(const Geometry& g, Buffers& out) noexcept {
  if (!build_windows(g, out)) return false;
  if (!primitives::generate_base_selectivity_profile(out.base_profile) ||
      !primitives::generate_sensitivity_frequency_exponents(g.sample_rate,
                                                            out.frequency_exponents)) {
    return false;
  }
  curves::buildFrequencyAxis(g.sample_rate, out.frequency_axis);
  return true;
}

// Generates one curve and fills its magnitude table, on the prepared grid if there is one,
// otherwise at the axis frequencies. A disabled node is evaluated as well, with its state passed
// in the options. Success requires status 0 and one result per axis point, so a grid with a
// different number of points fails the build.
bool evaluate_curve(curves::InternalType type, const curves::Parameters& parameters, bool enabled,
                    std::span<const float> axis, const curves::UnitCircleGrid* grid,
                    curves::Curve& curve, std::span<float> magnitude) {
  curve = curves::generate(type, parameters);
  const curves::ResponseOptions options{enabled ? 0u : 1u, parameters.gainDb};
  const curves::MagnitudeResult result =
      grid != nullptr
          ? curves::evaluateGroupedMagnitude(curve, type, *grid, magnitude, options)
          : curves::evaluateGroupedMagnitude(curve, type, axis, parameters.sampleRate, magnitude,
                                             options);
  return result.status == 0 && result.count == axis.size();
}

// Re-evaluates the curves marked as changed, then combines all seven into a sensitivity table per
// side. Curves not marked are taken from out as they stand, so a partial build needs buffers that
// already hold the matching earlier tables.
bool build_sensitivity(const Geometry& g, const PhysicalControls& c, const Nodes& nodes,
                       const Changes& changes, const curves::UnitCircleGrid* grid, Buffers& out) {
  // The curves are designed at this virtual rate, not at the plain sample rate.
  const float rate =
      curves::virtualRate(static_cast<float>(g.sample_rate), static_cast<int>(g.curve_rate_factor));
  if (!(rate > 0.0f && std::isfinite(rate))) return false;

  curves::SensitivityInputs inputs{};
  for (std::size_t k = 0; k < kNodeCount; ++k) {
    const NodeControls& node = nodes[k];
    if (changes.curve[k] &&
        !evaluate_curve(node.type, {node.frequency, node.gain_db, node.q, rate}, node.enabled,
                        out.frequency_axis, grid, out.curves[k], out.magnitudes[k])) {
      return false;
    }
    // Runs for unchanged nodes too, because the composition needs every curve and weight. The
    // balance enters only here, as a weight.
    inputs.magnitudes[k] = out.magnitudes[k];
    inputs.weights[k] = node.balance;
  }
  // The bell's Q depends on the mode, which is why changes_between marks the bell's curve whenever
  // the mode changes.
  const float bell_q = c.mode == 0 ? 0.8f : 1.0f;
  if (changes.curve[kNodeCount] &&
      !evaluate_curve(curves::InternalType::Bell,
                      {kBuiltInBellFrequency, kBuiltInBellGainDb, bell_q, rate}, true,
                      out.frequency_axis, grid, out.curves[kNodeCount],
                      out.magnitudes[kNodeCount])) {
    return false;
  }
  // Everything after this only serves the composition. changes_between sets the sensitivity flag
  // whenever it sets a curve flag, so new magnitudes do not leave here uncombined.
  if (!changes.sensitivity) return true;
  inputs.magnitudes[kNodeCount] = out.magnitudes[kNodeCount];
  inputs.weights[kNodeCount] = kBuiltInBellWeight;
  inputs.exponents = out.frequency_exponents;
  // A single channel selects the plain product; both sides are still filled.
  inputs.plainProduct = g.channels == 1;
  for (std::uint32_t side = 0; side < 2; ++side) {
    inputs.side = side;
    if (curves::composeSensitivity(inputs, out.sensitivity[side]) != 0) return false;
  }
  return true;
}

// Every table the changes name holds finite values (magnitudes and sensitivities also not
// negative).
bool changed_tables_valid(const Buffers& b, const Changes& changes) noexcept {
  // Limited to the changed groups, which keeps a small update cheap; unmarked tables are taken as
  // checked by the build that wrote them.
  if (changes.geometry) {
    for (const auto* table : {&b.analysis_window, &b.full_window, &b.response_window,
                              &b.base_profile, &b.frequency_exponents, &b.frequency_axis}) {
      if (!all_finite(*table)) return false;
    }
    if (!(b.output_scale > 0.0f && std::isfinite(b.output_scale))) return false;
  }
  if (changes.detection && !all_finite(b.exponents)) return false;
  if (changes.temporal && (!all_finite(b.attack) || !all_finite(b.release))) return false;
  if (changes.correction && (!all_finite(b.correction_input) || !all_finite(b.correction))) {
    return false;
  }
  for (std::size_t k = 0; k < kCurveCount; ++k) {
    if (changes.curve[k] && !all_non_negative_finite(b.magnitudes[k])) return false;
  }
  if (changes.sensitivity) {
    for (const auto& sensitivity : b.sensitivity) {
      if (!all_non_negative_finite(sensitivity)) return false;
    }
  }
  return true;
}

}  // namespace

Changes Changes::everything() noexcept {
  Changes c;
  // Includes the geometry flag, which changes_between does not set: a new geometry calls for a
  // full build.
  c.geometry = c.detection = c.temporal = c.correction = c.sensitivity = true;
  c.curve.fill(true);
  return c;
}

Changes changes_between(const PhysicalControls& controls, const Nodes& nodes,
                        std::span<const float> correction, const PhysicalControls& new_controls,
                        const Nodes& new_nodes, std::span<const float> new_correction) noexcept {
  // Compared by value: -0 and +0 build the same tables, and a NaN never passes validation.
  Changes c;
  // The mode feeds the shape design, the time coefficients and the built-in bell's Q, so it marks
  // all three groups.
  const bool mode = controls.mode != new_controls.mode;
  c.detection = mode || controls.sharpness != new_controls.sharpness ||
                controls.selectivity != new_controls.selectivity;
  c.temporal = mode || controls.attack != new_controls.attack ||
               controls.release != new_controls.release;
  // The form with both end iterators also reports a difference when the lengths differ.
  c.correction = !std::equal(correction.begin(), correction.end(), new_correction.begin(),
                             new_correction.end());
  bool balance = false;
  for (std::size_t k = 0; k < kNodeCount; ++k) {
    const NodeControls& a = nodes[k];
    const NodeControls& b = new_nodes[k];
    c.curve[k] = a.enabled != b.enabled || a.type != b.type || a.frequency != b.frequency ||
                 a.gain_db != b.gain_db || a.q != b.q;
    // Kept apart from the curve flags because balance leaves the magnitudes alone. Moving only
    // node 2's balance marks no curve, just the sensitivity, and so saves seven evaluations.
    balance = balance || a.balance != b.balance;
  }
  c.curve[kNodeCount] = mode;
  c.sensitivity = balance;
  for (const bool k : c.curve) c.sensitivity = c.sensitivity || k;
  return c;
}

// Rebuilds the marked groups in dependency order: the geometry step provides the base profile for
// detection and the frequency axis and exponents for the sensitivities. Steps write straight into
// out, so after a failure it may hold a mix of old and new tables and must not be used as a
// complete set.
Status build_changed(const Geometry& geometry, const PhysicalControls& controls, const Nodes& nodes,
                     std::span<const float> correction_input, const Changes& changes,
                     const curves::UnitCircleGrid* grid, Buffers& out) noexcept {
  // Comes before all writes, so buffers of the wrong size are left untouched; it also guarantees
  // that the correction copy below fits.
  if (!sized_for(geometry, out) || correction_input.size() != out.correction_input.size()) {
    return Status::build_failed;
  }
  try {
    if (changes.geometry && !build_geometry_tables(geometry, out)) return Status::build_failed;
    if (changes.detection && !build_detection_tables(geometry, controls, out)) {
      return Status::build_failed;
    }
    if (changes.temporal && !build_temporal_tables(geometry, controls, out)) {
      return Status::build_failed;
    }
    if (changes.correction) {
      // The correction's bell is evaluated at the caller's per-bin angles.
      std::copy(correction_input.begin(), correction_input.end(), out.correction_input.begin());
      // Reads the copy just made, so the stored input is exactly the one the correction was
      // computed from.
      if (!curves::buildFrequencyCorrection(geometry.sample_rate, out.correction_input,
                                            out.correction)) {
        return Status::build_failed;
      }
    }
    // Called without a flag test because it checks the curve and sensitivity flags itself.
    // Validation comes last and runs only if every step succeeded.
    if (!build_sensitivity(geometry, controls, nodes, changes, grid, out) ||
        !changed_tables_valid(out, changes)) {
      return Status::build_failed;
    }
  } catch (...) {
    // Only an unknown curve type throws, and validation rules that out.
    return Status::build_failed;
  }
  return Status::ok;
}

Status EngineAssets::build(const Geometry& geometry, const PhysicalControls& controls,
                           const Nodes& nodes, std::span<const float> correction_input,
                           Buffers& out) noexcept {
  // With everything marked, no earlier contents of out are relied on, but it must already be
  // allocated for this geometry. The null grid makes the curves evaluate directly on the frequency
  // axis.
  return build_changed(geometry, controls, nodes, correction_input, Changes::everything(), nullptr,
                       out);
}

}  // namespace orq::qelm::engine_assets
