#pragma once

#include <cstddef>
#include <string_view>

namespace nb {

// How text in the ANSI code page is split into characters. The code page may
// be a double-byte one, so every scan for a comma, double quote or blank has
// to step from character to character: only the first byte of a character may
// be taken for one of them, never a trail byte that happens to share its value.
class CodePage {
 public:
  virtual ~CodePage() = default;

  // Any thread. Precondition: pos < text.size(). Returns the number of bytes
  // of the character that starts at pos: at least 1 and never past the end
  // of text. A byte sequence that is not a valid character counts as one
  // character of one byte, so a scan always moves on.
  virtual std::size_t CharLength(std::string_view text, std::size_t pos) const = 0;

 protected:
  CodePage() = default;
  CodePage(const CodePage&) = default;
  CodePage& operator=(const CodePage&) = default;
};

// Any thread. The process-wide code page that follows the LC_CTYPE locale of
// the calling thread at the moment of each call.
const CodePage& SystemCodePage();

}  // namespace nb
