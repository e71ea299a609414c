#pragma once

#include "protocol/CodePage.h"

namespace nb {

// The code page of the C library's current LC_CTYPE locale. The locale is
// looked up on every call, in the calling thread, so a thread switched with
// uselocale() steps in its own locale.
class LocaleCodePage final : public CodePage {
 public:
  // Any thread.
  std::size_t CharLength(std::string_view text, std::size_t pos) const override;
};

}  // namespace nb
