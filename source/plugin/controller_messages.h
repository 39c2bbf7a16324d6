#pragma once
// The message the controller accepts besides those of plugin_messages.h: a whole raw state.

namespace orq::qelm::messages {

// To the controller: "rawValues", binary, the 57 raw values as little-endian 32-bit floats in
// index order (exactly 228 bytes). The processor never sends it.
inline constexpr const char* kRawSnapshot = "ORQ.QelmCurrent.RawSnapshot";
inline constexpr const char* kRawValues = "rawValues";

}  // namespace orq::qelm::messages
