#pragma once
// A validated store of one RawState. The processor and the controller each own one and use it
// from one thread at a time; it neither locks nor notifies. Every stored value is always a valid
// raw value of its parameter, and every refused change leaves the model as it was.
#include <cstddef>

#include "parameters/parameter_table.h"

namespace orq::qelm {

class ParameterModel {
 public:
  ParameterModel() noexcept;  // factory values

  // 0 for an index above 56.
  [[nodiscard]] float getRaw(std::size_t index) const noexcept;
  // The stored value as a normalized value; 0 for an index above 56.
  [[nodiscard]] double getNormalized(std::size_t index) const noexcept;

  // Stores raw if it is a valid value of index.
  bool setRaw(std::size_t index, float raw) noexcept;
  // Stores the raw value of a normalized value in [0, 1]. A value equal to the current one at
  // float precision changes nothing.
  bool setNormalized(std::size_t index, double normalized) noexcept;

  [[nodiscard]] RawState snapshot() const noexcept { return values_; }
  // All 57 values or none.
  bool replaceRaw(const RawState& state) noexcept;

 private:
  RawState values_;
};

}  // namespace orq::qelm
