// Class IDs and strings of the probe module: a stand-in for the plug-in module, registered through
// the same factory and entry code, so the module skeleton can be tested without the processor.
#pragma once

#include "pluginterfaces/base/funknown.h"

#include <array>
#include <cstdint>

namespace orq::probe {

inline constexpr std::array<std::uint32_t, 4> kProcessorWords{0x4F52510A, 0x0102A3B4, 0xC5D6E7F8,
                                                              0x89ABCDEF};
inline constexpr std::array<std::uint32_t, 4> kControllerWords{0x4F52510B, 0x10203040, 0x50607080,
                                                               0x90A0B0C0};

inline const Steinberg::FUID kProcessorUID(kProcessorWords[0], kProcessorWords[1],
                                           kProcessorWords[2], kProcessorWords[3]);
inline const Steinberg::FUID kControllerUID(kControllerWords[0], kControllerWords[1],
                                            kControllerWords[2], kControllerWords[3]);

inline constexpr const char* kVendor = "ORQ";
inline constexpr const char* kVendorUrl = "https://orq.invalid";
inline constexpr const char* kProcessorName = "ORQ Gap Probe(i)";
inline constexpr const char* kControllerName = "ORQ Gap Probe(i) Controller";
inline constexpr const char* kSubCategories = "Fx|Dynamics";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kSdkVersion = "VST 3.8.1";

} // namespace orq::probe
