// Picks the kernels once from what the CPU reports (CPUID), in both toolchains.
#include <cpuid.h>

#include <array>
#include <cstdint>

#include "spectral/transforms/fft_kernels.h"

namespace orq::spectral::transforms::fft {

const Kernels& avx2_kernels() noexcept;

namespace {

struct Available {
  std::array<const Kernels*, 2> list{};
  std::size_t count = 0;
};

// AVX2 and FMA in the CPU, and the AVX register state saved by the operating system.
bool cpu_runs_avx2_fma() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool fma = (ecx >> 12 & 1U) != 0;
  const bool osxsave = (ecx >> 27 & 1U) != 0;
  const bool avx = (ecx >> 28 & 1U) != 0;
  if (!fma || !osxsave || !avx) return false;
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6U) != 6U) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx >> 5 & 1U) != 0;
}

Available detect() noexcept {
  Available available;
  available.list[available.count++] = &baseline_kernels();
  if (cpu_runs_avx2_fma()) available.list[available.count++] = &avx2_kernels();
  return available;
}

const Available& available() noexcept {
  static const Available detected = detect();
  return detected;
}

}  // namespace

std::span<const Kernels* const> available_kernels() noexcept {
  return {available().list.data(), available().count};
}

const Kernels& best_kernels() noexcept { return *available().list[available().count - 1]; }

}  // namespace orq::spectral::transforms::fft
