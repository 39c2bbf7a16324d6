#pragma once
// The texts of the whole-numbered parameters, indexed by the raw value (every such parameter
// starts at 0). "Selected Band" has no table: its texts are built from the node number.
#include <cstddef>
#include <span>
#include <string_view>

namespace orq::qelm {

// The texts of index, in raw-value order; empty for a parameter without choices.
[[nodiscard]] std::span<const std::wstring_view> choice_text(std::size_t index) noexcept;

}  // namespace orq::qelm
