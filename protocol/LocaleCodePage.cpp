#include "protocol/LocaleCodePage.h"

#include <cwchar>

namespace nb {

std::size_t LocaleCodePage::CharLength(std::string_view text, std::size_t pos) const {
  // Every charset glibc supports for a locale is ASCII-compatible in its lead
  // bytes, so a byte below 0x80 is a character of its own. This keeps mbrlen
  // off the relay's path for plain text, which it scans on every message.
  if (static_cast<unsigned char>(text[pos]) < 0x80) {
    return 1;
  }
  // A fresh state per call: the scans always start on a character boundary,
  // and none of the supported charsets carries a shift state across them.
  std::mbstate_t state{};
  const std::size_t length = std::mbrlen(text.data() + pos, text.size() - pos, &state);
  // (size_t)-1: not a character, (size_t)-2: cut off by the end of the text.
  if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ||
      length == 0) {
    return 1;
  }
  return length;
}

}  // namespace nb
