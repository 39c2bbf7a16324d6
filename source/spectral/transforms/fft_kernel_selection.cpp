// Picks the kernels once from what the CPU reports (CPUID), in both toolchains.
#include <array>

#include "spectral/cpu/cpu_features.h"

#include "spectral/transforms/fft_kernels.h"

namespace orq::spectral::transforms::fft {

// Detection runs once, on first use, and lists the runnable kernel sets from narrowest to widest,
// so the best is the last entry.
const Kernels& avx2_kernels() noexcept;
const Kernels& avx512_kernels() noexcept;

namespace {

struct Available {
  std::array<const Kernels*, 3> list{};
  std::size_t count = 0;
};

Available detect() noexcept {
  Available available;
  // Added unconditionally, so count is at least 1 and count - 1 in best_kernels() cannot wrap.
  available.list[available.count++] = &baseline_kernels();
  if (cpu::runs_avx2_fma()) available.list[available.count++] = &avx2_kernels();
  if (cpu::runs_avx512f()) available.list[available.count++] = &avx512_kernels();
  return available;
}

const Available& available() noexcept {
  // Initialised once even under concurrent first calls; spans into it stay valid afterwards.
  static const Available detected = detect();
  return detected;
}

}  // namespace

std::span<const Kernels* const> available_kernels() noexcept {
  return {available().list.data(), available().count};
}

const Kernels& best_kernels() noexcept { return *available().list[available().count - 1]; }

}  // namespace orq::spectral::transforms::fft
