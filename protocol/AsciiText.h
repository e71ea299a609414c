#pragma once
// Comparisons for the ASCII words of HTTP (field names, tokens, host names),
// which are the same in any case. Bytes outside ASCII compare exactly, and
// the locale does not matter.

#include <cstddef>
#include <string_view>

namespace nb {

// Any thread. The byte in lower case if it is an ASCII capital.
constexpr char AsciiLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Any thread. True when a and b differ at most in the case of ASCII letters.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace nb
