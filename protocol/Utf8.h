#pragma once

#include <string_view>

namespace nb {

// Any thread. True when text is well-formed UTF-8 (RFC 3629): no overlong
// forms, no surrogates, nothing above U+10FFFF, no sequence cut short. A
// WebSocket text message must be; the relay itself takes bytes as they come.
bool IsUtf8(std::string_view text) noexcept;

}  // namespace nb
