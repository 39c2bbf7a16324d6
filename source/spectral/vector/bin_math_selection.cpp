// Picks the per-bin kernels once from what the CPU reports.
#include <array>

#include "spectral/cpu/cpu_features.h"
#include "spectral/vector/bin_math.h"

namespace orq::spectral::vector {

const BinMath& avx2_bin_math() noexcept;
const BinMath& avx512_bin_math() noexcept;

namespace {

struct Available {
  // One slot for each set appended below; adding another set means enlarging the array.
  std::array<const BinMath*, 3> list{};
  std::size_t count = 0;
};

const Available& available() noexcept {
  // A function-local static: detection runs once, even when threads make the first call together.
  static const Available detected = [] {
    Available a;
    // Added unconditionally, so count is at least 1 and bin_math can index count - 1. The order
    // matters, since bin_math takes the last entry.
    a.list[a.count++] = &baseline_bin_math();
    if (cpu::runs_avx2_fma()) a.list[a.count++] = &avx2_bin_math();
    if (cpu::runs_avx512f()) a.list[a.count++] = &avx512_bin_math();
    return a;
  }();
  return detected;
}

}  // namespace

std::span<const BinMath* const> available_bin_math() noexcept {
  return {available().list.data(), available().count};
}

const BinMath& bin_math() noexcept { return *available().list[available().count - 1]; }

}  // namespace orq::spectral::vector
