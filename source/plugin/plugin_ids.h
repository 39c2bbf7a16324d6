#pragma once
// Class IDs and class-record strings of the plug-in, shared by the processor, the controller and
// the factory. The IDs are stored in hosts' projects and must never change. The class version is
// the project's version, in the generated orq/version.h.
#include <array>
#include <cstdint>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace orq::qelm {

inline constexpr std::array<std::uint32_t, 4> kProcessorWords{0x51E1A7C0, 0x3B6D4F12, 0x9A84C2E5,
                                                              0x0D17F3B9};
inline constexpr std::array<std::uint32_t, 4> kControllerWords{0x51E1A7C1, 0x7E2B4C90, 0xB3D5168A,
                                                               0x4F60E2D7};

// Inline variables: built once, under the compiler's initialisation guard.
inline const Steinberg::FUID kProcessorUID(kProcessorWords[0], kProcessorWords[1],
                                           kProcessorWords[2], kProcessorWords[3]);
inline const Steinberg::FUID kControllerUID(kControllerWords[0], kControllerWords[1],
                                            kControllerWords[2], kControllerWords[3]);

inline constexpr const char* kVendor = "ORQ";
inline constexpr const char* kVendorUrl = "https://orq.invalid";
inline constexpr const char* kVendorEmail = "";
inline constexpr const char* kProcessorName = "ORQ Plyvo(i)";
inline constexpr const char* kControllerName = "ORQ Plyvo(i) Controller";
inline constexpr const char* kProcessorSubCategories = "Fx|Dynamics";
// The version of the SDK headers this module is built with.
inline constexpr const char* kSdkVersion = kVstVersionString;

}  // namespace orq::qelm
