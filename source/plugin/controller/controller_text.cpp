/*
 * Copies text one unit at a time between the parameter layer and the host, with each loop bounded
 * by a fixed count.
 */
#include "plugin/controller/controller_text.h"

namespace orq::qelm {

using Steinberg::Vst::TChar;

void widenToString128(const char* text, Steinberg::Vst::String128 out) noexcept {
  std::size_t length = 0;
  if (text != nullptr) {
    for (; length < kString128Units && text[length] != '\0'; ++length) {
      // Without the unsigned step, a signed char 0xE9 would sign-extend to 0xFFE9 instead of
      // 0x00E9.
      out[length] = static_cast<TChar>(static_cast<unsigned char>(text[length]));
    }
  }
  out[length] = 0;
}

void copyToString128(const std::wstring& text, Steinberg::Vst::String128 out) noexcept {
  std::size_t length = 0;
  for (; length < kString128Units && length < text.size(); ++length) {
    const auto unit = static_cast<unsigned long>(text[length]);
    out[length] = unit <= 0xFFFF ? static_cast<TChar>(unit) : TChar{u'?'};
  }
  out[length] = 0;
}

std::wstring readHostText(const TChar* text) {
  std::wstring read;
  // The count is tested first, so text[128] is never read.
  for (std::size_t i = 0; i < kHostTextUnits && text[i] != 0; ++i) {
    read.push_back(static_cast<wchar_t>(text[i]));
  }
  return read;
}

}  // namespace orq::qelm
