#pragma once

#include <string>
#include <string_view>

#include "protocol/CodePage.h"

namespace nb {

// Any thread. The text without the bytes 0 to 32 at its start and its end;
// those inside it, line breaks included, stay.
std::string Trim(std::string_view text);

// Any thread. The 1-based byte position of the first occurrence of substr in
// s, or 0 when there is none or either text is empty. A match that would begin
// on a trail byte of a double-byte character does not count. Texts are
// protocol lines, far below INT_MAX bytes.
int AnsiPos(std::string_view substr, std::string_view s,
            const CodePage& codePage = SystemCodePage());

}  // namespace nb
