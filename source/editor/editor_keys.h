#pragma once
// The editor's key values: the Windows virtual keys, which hosts' keys (host_keys.h) and X11's
// keysyms (linux/x11_keys.h) are mapped to; letters and digits are their upper-case characters.
namespace orq::qelm::editor_key {

inline constexpr unsigned tab = 9;
inline constexpr unsigned enter = 13;
inline constexpr unsigned escape = 27;
inline constexpr unsigned left = 37;
inline constexpr unsigned up = 38;
inline constexpr unsigned right = 39;
inline constexpr unsigned down = 40;

}  // namespace orq::qelm::editor_key
