#include "protocol/TextFunctions.h"

namespace nb {

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) {
    ++begin;
  }
  while (end > begin && IsTrimmed(text[end - 1])) {
    --end;
  }
  return std::string(text.substr(begin, end - begin));
}

int AnsiPos(std::string_view substr, std::string_view s, const CodePage& codePage) {
  if (substr.empty()) {
    return 0;
  }
  // The byte search runs ahead (memchr for a single byte); the character
  // boundary only ever moves forward behind it, so the whole scan stays
  // linear in s however many false matches sit on trail bytes.
  std::size_t boundary = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = s.find(substr, from);
    if (found == std::string_view::npos) {
      return 0;
    }
    while (boundary < found) {
      boundary += codePage.CharLength(s, boundary);
    }
    if (boundary == found) {
      return static_cast<int>(found + 1);
    }
    // Every byte before the next boundary belongs to the same character.
    from = boundary;
  }
}

}  // namespace nb
