#pragma once

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "protocol/CodePage.h"
#include "protocol/FakeDoubleByteCodePage.h"

namespace nb::fuzz {

// Stops the run with a message; libFuzzer keeps the input that got here.
inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The code pages every input is run through: the system one in the C locale
// (every byte a character), in C.UTF-8 (multibyte, invalid sequences common),
// and the fake double-byte page whose trail bytes may be commas, quotes or
// blanks.
enum class Page { C, Utf8, FakeDoubleByte };
constexpr Page AllPages[] = {Page::C, Page::Utf8, Page::FakeDoubleByte};

// Runs body with the code page and, for the system one, the locale set up.
template <typename Body>
void WithPage(Page page, Body body) {
  static const test::FakeDoubleByteCodePage fakePage;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  switch (page) {
    case Page::C:
      body(SystemCodePage());
      break;
    case Page::Utf8:
      if (utf8 != nullptr) {
        const locale_t previous = uselocale(utf8);
        body(SystemCodePage());
        uselocale(previous);
      }
      break;
    case Page::FakeDoubleByte:
      body(fakePage);
      break;
  }
}

// Only the fake page lets a lead byte pair with the comma or quote written
// after an item, so an item ending in a lone lead byte cannot be carried
// there; no real charset has such trail bytes.
inline bool EndsInLoneLeadByte(std::string_view item, Page page) {
  if (page != Page::FakeDoubleByte || item.empty()) {
    return false;
  }
  static const test::FakeDoubleByteCodePage fakePage;
  std::size_t pos = 0;
  std::size_t last = 0;
  while (pos < item.size()) {
    last = pos;
    pos += fakePage.CharLength(item, pos);
  }
  return pos - last == 1 && test::FakeDoubleByteCodePage::IsLeadByte(item[last]);
}

}  // namespace nb::fuzz
