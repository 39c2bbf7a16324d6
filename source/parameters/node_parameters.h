#pragma once
// The parameter indices that describe each of the six frequency nodes. Node numbers: 0 low cut,
// 1...4 bands 1...4, 5 high cut; "Selected Band" holds one of them or -1.
#include <array>
#include <cstddef>

#include "parameters/parameter_table.h"

namespace orq::qelm {

inline constexpr std::size_t kNodeCount = 6;

struct NodeParameters {
  std::size_t on;
  std::size_t frequency;
  std::size_t q;
  std::size_t balance;
  std::size_t sensitivity;  // kNoParameter for the two cuts
  std::size_t shape;        // slope of a cut, mode of a band
};

namespace detail {
// Bands keep their six parameters together in the order On, Freq, Sens, Q, Balance, Mode.
constexpr NodeParameters band_parameters(std::size_t first) noexcept {
  return {first, first + 1, first + 3, first + 4, first + 2, first + 5};
}
}  // namespace detail

inline constexpr std::array<NodeParameters, kNodeCount> kNodeParameters{{
    {to_index(ParameterIndex::LowCutOn), to_index(ParameterIndex::LowCutFreq),
     to_index(ParameterIndex::LowCutQ), to_index(ParameterIndex::LowCutBalance), kNoParameter,
     to_index(ParameterIndex::LowCutSlope)},
    detail::band_parameters(to_index(ParameterIndex::Band1On)),
    detail::band_parameters(to_index(ParameterIndex::Band2On)),
    detail::band_parameters(to_index(ParameterIndex::Band3On)),
    detail::band_parameters(to_index(ParameterIndex::Band4On)),
    {to_index(ParameterIndex::HighCutOn), to_index(ParameterIndex::HighCutFreq),
     to_index(ParameterIndex::HighCutQ), to_index(ParameterIndex::HighCutBalance), kNoParameter,
     to_index(ParameterIndex::HighCutSlope)},
}};

}  // namespace orq::qelm
