#pragma once
// A factory preset as a standard .vstpreset file: the processor's class id, the state blob as the
// component state and again as the controller state, and a meta-info chunk naming the preset.
#include <cstddef>
#include <string>
#include <vector>

#include "parameters/parameter_table.h"

namespace orq::presets {

// The whole file; false (out untouched) for a state the blob refuses.
[[nodiscard]] bool vstpreset_bytes(const qelm::RawState& state, const std::string& name,
                                   std::vector<char>& out);

}  // namespace orq::presets
