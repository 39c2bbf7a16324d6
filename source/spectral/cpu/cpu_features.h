#pragma once
// What the CPU and the operating system let the vector kernels use, read once with CPUID.

namespace orq::spectral::cpu {

// AVX2 and FMA in the CPU, with the AVX register state saved by the operating system.
bool runs_avx2_fma() noexcept;

// All of the above, and AVX-512F with the opmask and ZMM register state saved by the operating
// system.
bool runs_avx512f() noexcept;

}  // namespace orq::spectral::cpu
