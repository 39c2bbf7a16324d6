#pragma once
// The MXCSR states hosts run their threads with, for tests that a call leaves the calling thread's
// floating-point state as the host set it: the default, flushing already on, and other roundings.
// Every exception stays masked, as no host unmasks them around a plug-in. The exception flags are
// sticky records of what arithmetic did, not state a host sets, and are not compared.
#include <xmmintrin.h>

#include <ostream>

namespace orq::test {

inline constexpr unsigned kExceptionFlags = 0x3F;
inline constexpr unsigned kAllMasked = 0x1F80;
inline constexpr unsigned kFlushToZero = 0x8000;
inline constexpr unsigned kDenormalsAreZero = 0x0040;
inline constexpr unsigned kRoundDown = 0x2000;
inline constexpr unsigned kRoundUp = 0x4000;
inline constexpr unsigned kRoundTowardZero = 0x6000;

struct HostMode {
  const char* name;
  unsigned mxcsr;
};

inline constexpr HostMode kHostModes[] = {
    {"Default", kAllMasked},
    {"FlushToZeroAndDenormalsAreZero", kAllMasked | kFlushToZero | kDenormalsAreZero},
    {"FlushToZeroOnly", kAllMasked | kFlushToZero},
    {"RoundTowardZero", kAllMasked | kRoundTowardZero},
    {"RoundDownWithDenormalsAreZero", kAllMasked | kRoundDown | kDenormalsAreZero},
    {"RoundUp", kAllMasked | kRoundUp},
    {"FlushToZeroRoundUp", kAllMasked | kFlushToZero | kRoundUp},
};

// The thread's MXCSR without the exception flags.
inline unsigned controlBits() { return _mm_getcsr() & ~kExceptionFlags; }

// Test names and messages show the mode's name.
inline void PrintTo(const HostMode& mode, std::ostream* out) { *out << mode.name; }

}  // namespace orq::test
