#pragma once
// Computes and owns every per-bin table the prepared audio core needs that changes only with the
// shape, time and node settings. Keeps an active set, which the views point into, and a spare set
// that rebuild fills without allocating.
#include <memory>
#include <span>

#include "engine/assets/asset_buffers.h"
#include "engine/assets/asset_types.h"
#include "engine/composite/core_types.h"

namespace orq::qelm::engine_assets {

struct State {
  Geometry geometry{};
  PhysicalControls controls{};
  Nodes nodes{};
  // Holds the same tables as `spare` between calls; rebuild recomputes in spare only what a
  // change touches and copies only that.
  Buffers active;
  Buffers spare;
  // cos and sin of each bin's angle at the curves' design rate: the node curves are evaluated
  // on them. Built in prepare.
  std::vector<double> grid_cos;
  std::vector<double> grid_sin;
};

class EngineAssets {
 public:
  EngineAssets();
  ~EngineAssets();
  EngineAssets(EngineAssets&&) noexcept;
  EngineAssets& operator=(EngineAssets&&) noexcept;
  EngineAssets(const EngineAssets&) = delete;
  EngineAssets& operator=(const EngineAssets&) = delete;

  // Checks geometry (2), controls (3), nodes (4) and the correction input (5), in that order.
  [[nodiscard]] static Status validate(const Geometry& geometry, const PhysicalControls& controls,
                                       const Nodes& nodes,
                                       std::span<const float> correction_input) noexcept;

  // Allocates and builds a new state; on any failure (7 for an allocation failure) the previous
  // state stays in place. Never throws.
  Status prepare(const Geometry& geometry, const PhysicalControls& controls, const Nodes& nodes,
                 std::span<const float> correction_input) noexcept;

  // Rebuilds the tables for the stored geometry into the spare set and copies them into the
  // active set, keeping its addresses. No allocation; on failure the active set is unchanged.
  Status rebuild(const PhysicalControls& controls, const Nodes& nodes,
                 std::span<const float> correction_input) noexcept;

  // Fills `out` (already allocated for the geometry); returns ok or build_failed.
  [[nodiscard]] static Status build(const Geometry& geometry, const PhysicalControls& controls,
                                    const Nodes& nodes, std::span<const float> correction_input,
                                    Buffers& out) noexcept;

  // Views into the active set; empty when not prepared. They stay valid until the next
  // successful prepare.
  [[nodiscard]] composite::Assets assets() const noexcept;
  [[nodiscard]] composite::Masks masks() const noexcept;

  // The last accepted inputs and the active tables; null when not prepared.
  [[nodiscard]] const State* state() const noexcept { return state_.get(); }
  [[nodiscard]] bool prepared() const noexcept { return state_ != nullptr; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orq::qelm::engine_assets
