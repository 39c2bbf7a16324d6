/*
 * Builds the engine's tables and swaps or copies them into place only once they are complete.
 * prepare fills a fresh State and installs it as a whole, while rebuild works out what differs
 * from the stored inputs, recomputes that in the spare set and copies it to the active one. Both
 * rely on active and spare holding equal tables between calls, because a partial build writes only
 * the tables it is told to. masks and assets expose the active set.
 */
#include "engine/assets/engine_assets.h"

#include <cmath>
#include <new>
#include <utility>

#include "curves/response_curves.h"
#include "engine/assets/asset_changes.h"

namespace orq::qelm::engine_assets {
namespace {

curves::UnitCircleGrid grid_of(const State& s) noexcept { return {s.grid_cos, s.grid_sin}; }

}  // namespace

EngineAssets::EngineAssets() = default;
EngineAssets::~EngineAssets() = default;
// A move hands over the State pointer, so the tables keep their addresses and the source object is
// left not prepared.
EngineAssets::EngineAssets(EngineAssets&&) noexcept = default;
EngineAssets& EngineAssets::operator=(EngineAssets&&) noexcept = default;

Status EngineAssets::prepare(const Geometry& geometry, const PhysicalControls& controls,
                             const Nodes& nodes, std::span<const float> correction_input) noexcept {
  if (const Status result = validate(geometry, controls, nodes, correction_input);
      result != Status::ok) {
    return result;
  }
  // Held locally until the end: every early return below frees it and leaves state_ alone.
  std::unique_ptr<State> state;
  try {
    state = std::make_unique<State>();
    state->active.allocate(geometry);
    state->spare.allocate(geometry);
    const auto bins = static_cast<std::size_t>(geometry.fft_size / 2 + 1);
    state->grid_cos.assign(bins, 0.0);
    state->grid_sin.assign(bins, 0.0);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  } catch (const std::length_error&) {
    return Status::out_of_memory;
  }
  // The geometry-only tables first: the grid needs the frequency axis.
  Changes geometry_only;
  geometry_only.geometry = true;
  // No grid is passed, as its cos and sin values are not filled until the frequency axis exists.
  if (build_changed(geometry, controls, nodes, correction_input, geometry_only, nullptr,
                    state->active) != Status::ok) {
    return Status::build_failed;
  }
  const float rate = curves::virtualRate(static_cast<float>(geometry.sample_rate),
                                         static_cast<int>(geometry.curve_rate_factor));
  // Written as a negated comparison so that a NaN rate is refused too. The positive sample rate
  // checked by validate is not enough: a double such as 1e-60 becomes 0 as a float.
  if (!(rate > 0.0f && std::isfinite(rate)) ||
      !curves::buildUnitCircleGrid(state->active.frequency_axis, rate, state->grid_cos,
                                   state->grid_sin)) {
    return Status::build_failed;
  }
  Changes rest = Changes::everything();
  // These tables were built above, and the grid already derives from their frequency axis.
  rest.geometry = false;
  const curves::UnitCircleGrid grid = grid_of(*state);
  if (const Status result = build_changed(geometry, controls, nodes, correction_input, rest, &grid,
                                       state->active);
      result != Status::ok) {
    return result;
  }
  // rebuild recomputes only part of spare, so the remainder has to start out equal to active.
  state->spare.copy_from(state->active);
  state->geometry = geometry;
  state->controls = controls;
  state->nodes = nodes;
  // Nothing after this point can fail. The assignment frees the previous State, which ends the
  // views into it.
  state_ = std::move(state);
  return Status::ok;
}

Status EngineAssets::rebuild(const PhysicalControls& controls, const Nodes& nodes,
                             std::span<const float> correction_input) noexcept {
  if (!state_) return Status::not_prepared;
  State& s = *state_;
  if (const Status result = validate(s.geometry, controls, nodes, correction_input);
      result != Status::ok) {
    return result;
  }
  // The previous correction is read from the active set, so the comparison has to happen before
  // copy_changed overwrites it.
  const Changes changes = changes_between(s.controls, s.nodes, s.active.correction_input, controls,
                                          nodes, correction_input);
  const curves::UnitCircleGrid grid = grid_of(s);
  if (const Status result =
          build_changed(s.geometry, controls, nodes, correction_input, changes, &grid, s.spare);
      result != Status::ok) {
    // Put back what the failed build overwrote, so the spare set matches the active one again.
    copy_changed(s.active, s.spare, changes);
    return result;
  }
  copy_changed(s.spare, s.active, changes);
  // Stored only on success, so the next comparison starts from the inputs that match the active
  // tables. If a change of sharpness from 0.2 to 0.5 fails, the following call still compares
  // against 0.2.
  s.controls = controls;
  s.nodes = nodes;
  return Status::ok;
}

composite::Masks EngineAssets::masks() const noexcept {
  if (!state_) return {};
  const Buffers& b = state_->active;
  // Values are matched by position, so their order has to follow composite::Masks.
  return composite::Masks{
      b.peak_coefficients, b.background_coefficients,           b.attack, b.release, b.exponents,
      b.correction,        {b.sensitivity[0], b.sensitivity[1]}};
}

composite::Assets EngineAssets::assets() const noexcept {
  if (!state_) return {};
  const Buffers& b = state_->active;
  return composite::Assets{b.analysis_window, b.response_window, {}, masks()};
}

}  // namespace orq::qelm::engine_assets
