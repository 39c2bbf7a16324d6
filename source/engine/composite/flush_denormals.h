#pragma once
// Flushes subnormal floats to zero (FTZ and DAZ on x86) for the lifetime of the object and
// restores the caller's floating-point mode afterwards. The detector's averages decay
// geometrically in silence; without flushing they would sink into the subnormal range and stay
// there (a coefficient above one half rounds the smallest subnormal back to itself), and
// arithmetic on subnormals is many times slower on common CPUs.
#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define ORQ_HAS_MXCSR 1
#endif

namespace orq::qelm::composite {

class ScopedFlushDenormals {
 public:
#if defined(ORQ_HAS_MXCSR)
  ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
  ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
#else
  ScopedFlushDenormals() noexcept = default;
#endif
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
#if defined(ORQ_HAS_MXCSR)
  static constexpr unsigned kFlushBits = 0x8040;  // flush-to-zero (bit 15), denormals-are-zero (6)
  unsigned saved_;
#endif
};

}  // namespace orq::qelm::composite
