#pragma once
// Which groups of tables a change of controls or nodes touches, so that a rebuild recomputes and
// copies only those. Windows, the frequency axis, the base profile, the frequency exponents and
// the unit-circle grid depend on the geometry alone and are built once, in prepare.
#include <array>
#include <span>

#include "curves/magnitude_evaluation.h"
#include "engine/assets/asset_buffers.h"
#include "engine/assets/asset_types.h"

namespace orq::qelm::engine_assets {

struct Changes {
  bool geometry = false;    // everything below, and the geometry-only tables
  bool detection = false;   // cross-bin coefficients and exponents (sharpness, selectivity, mode)
  bool temporal = false;    // attack and release coefficients (attack, release, mode)
  bool correction = false;  // the caller's per-bin angles and the correction
  std::array<bool, kCurveCount> curve{};  // one node's response (the bell's follows the mode)
  bool sensitivity = false;               // any curve or balance

  static Changes everything() noexcept;
};

// What turning (controls, nodes, correction) into (new_controls, new_nodes, new_correction)
// touches.
Changes changes_between(const PhysicalControls& controls, const Nodes& nodes,
                        std::span<const float> correction, const PhysicalControls& new_controls,
                        const Nodes& new_nodes, std::span<const float> new_correction) noexcept;

// Builds the tables `changes` names into out, which holds the current tables for the rest.
// With a grid the node curves are evaluated on it, else at each bin's frequency. Returns ok or
// build_failed; writes only the named tables.
Status build_changed(const Geometry& geometry, const PhysicalControls& controls, const Nodes& nodes,
                     std::span<const float> correction_input, const Changes& changes,
                     const curves::UnitCircleGrid* grid, Buffers& out) noexcept;

// Copies the tables `changes` names from `from` to `to` (sizes equal by construction).
void copy_changed(const Buffers& from, Buffers& to, const Changes& changes) noexcept;

}  // namespace orq::qelm::engine_assets
