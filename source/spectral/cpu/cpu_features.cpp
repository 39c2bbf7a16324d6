/*
 * Each public query keeps its detector's answer in a function-local static, so detection runs
 * once, on first call. The AVX-512 detector starts from the AVX2 one, so its true answer implies
 * the other.
 */
#include "spectral/cpu/cpu_features.h"

#include <cpuid.h>

namespace orq::spectral::cpu {
namespace {

bool detect_avx2_fma() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool fma = (ecx >> 12 & 1U) != 0;
  const bool osxsave = (ecx >> 27 & 1U) != 0;
  const bool avx = (ecx >> 28 & 1U) != 0;
  // XGETBV faults as an invalid opcode unless OSXSAVE is set, so this return must come first.
  if (!fma || !osxsave || !avx) return false;
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6U) != 6U) return false;  // XMM and YMM state
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx >> 5 & 1U) != 0;
}

bool detect_avx512f() noexcept {
  // This also proves OSXSAVE for the XGETBV below.
  if (!detect_avx2_fma()) return false;
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  // For example, 0xE7 passes, while 0x07 satisfies the AVX2 mask but stops here.
  if ((xcr0_lo & 0xE0U) != 0xE0U) return false;  // opmask, ZMM 0-15 upper halves, ZMM 16-31
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx >> 16 & 1U) != 0;
}

}  // namespace

bool runs_avx2_fma() noexcept {
  static const bool runs = detect_avx2_fma();
  return runs;
}

bool runs_avx512f() noexcept {
  static const bool runs = detect_avx512f();
  return runs;
}

}  // namespace orq::spectral::cpu
