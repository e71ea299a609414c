#pragma once

#include "protocol/CodePage.h"

namespace nb::test {

// A double-byte code page shaped like GBK (lead bytes 0x81 to 0xFE) but with
// any byte allowed as the trail byte, so tests can put a comma, a double
// quote or a blank on a trail byte, which no real charset does.
class FakeDoubleByteCodePage final : public CodePage {
 public:
  static bool IsLeadByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
  }

  std::size_t CharLength(std::string_view text, std::size_t pos) const override {
    return IsLeadByte(text[pos]) && pos + 1 < text.size() ? 2 : 1;
  }
};

}  // namespace nb::test
