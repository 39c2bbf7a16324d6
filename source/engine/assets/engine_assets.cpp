#include "engine/assets/engine_assets.h"

#include <new>
#include <utility>

namespace orq::qelm::engine_assets {

EngineAssets::EngineAssets() = default;
EngineAssets::~EngineAssets() = default;
EngineAssets::EngineAssets(EngineAssets&&) noexcept = default;
EngineAssets& EngineAssets::operator=(EngineAssets&&) noexcept = default;

Status EngineAssets::prepare(const Geometry& geometry, const PhysicalControls& controls,
                             const Nodes& nodes, std::span<const float> correction_input) noexcept {
  if (const Status result = validate(geometry, controls, nodes, correction_input);
      result != Status::ok) {
    return result;
  }
  std::unique_ptr<State> state;
  try {
    state = std::make_unique<State>();
    state->active.allocate(geometry);
    state->spare.allocate(geometry);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  } catch (const std::length_error&) {
    return Status::out_of_memory;
  }
  if (const Status result = build(geometry, controls, nodes, correction_input, state->active);
      result != Status::ok) {
    return result;
  }
  state->geometry = geometry;
  state->controls = controls;
  state->nodes = nodes;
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
  if (const Status result = build(s.geometry, controls, nodes, correction_input, s.spare);
      result != Status::ok) {
    return result;
  }
  s.active.copy_from(s.spare);
  s.controls = controls;
  s.nodes = nodes;
  return Status::ok;
}

composite::Masks EngineAssets::masks() const noexcept {
  if (!state_) return {};
  const Buffers& b = state_->active;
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
