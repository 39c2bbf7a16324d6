/*
 * Assigns each parameter the style in which its value is written. The assignment is worked out
 * once at compile time from the integral mask, the node table and a few named parameters, so a
 * lookup at run time is a bounds test and an array read.
 */
#include "parameters/text_family.h"

#include <array>

#include "parameters/node_parameters.h"
#include "parameters/parameter_table.h"

namespace orq::qelm {
namespace {

// Later assignments override earlier ones, so the general rules come first. Depth, for example, is
// matched by no rule and stays Plain.
constexpr std::array<TextFamily, kParameterCount> make_families() {
  using P = ParameterIndex;
  std::array<TextFamily, kParameterCount> families{};
  families.fill(TextFamily::Plain);
  for (std::size_t index = 0; index < kParameterCount; ++index) {
    if (((kIntegralParameterMask >> index) & 1U) != 0) {
      families[index] = TextFamily::Choice;
    }
  }
  // Selected Band is in the integral mask and was just marked Choice, so this line must follow the
  // loop.
  families[to_index(P::SelectedBand)] = TextFamily::SelectedBand;
  families[to_index(P::Attack)] = TextFamily::Time;
  families[to_index(P::Release)] = TextFamily::Time;
  for (const NodeParameters& node : kNodeParameters) {
    families[node.balance] = TextFamily::Balance;
    families[node.q] = TextFamily::Q;
    families[node.frequency] = TextFamily::Frequency;
    // A node without a sensitivity holds kNoParameter, which is 57 and would index one past the
    // end of the array.
    if (node.sensitivity != kNoParameter) {
      families[node.sensitivity] = TextFamily::Decibel;
    }
  }
  families[to_index(P::StereoBalance)] = TextFamily::Balance;
  families[to_index(P::Trim)] = TextFamily::Decibel;
  families[to_index(P::InputTrim)] = TextFamily::Decibel;
  families[to_index(P::StereoLink)] = TextFamily::Percent;
  families[to_index(P::Mix)] = TextFamily::Percent;
  return families;
}

constexpr std::array<TextFamily, kParameterCount> kFamilies = make_families();

}  // namespace

TextFamily text_family(std::size_t index) noexcept {
  // An unknown index gets Plain instead of a read past the table.
  return index < kParameterCount ? kFamilies[index] : TextFamily::Plain;
}

}  // namespace orq::qelm
