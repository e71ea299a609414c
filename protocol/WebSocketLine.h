#pragma once
// The relay's rule for what a browser sends: each WebSocket message is one
// protocol line, without its line end.

#include <cstdint>
#include <string_view>

#include "protocol/WebSocketCodes.h"

namespace nb {

// The close code for a message that is no protocol line. 1008 (policy
// violation), not 1007: a CR in a text message is still good UTF-8; it is
// the relay's own rule that refuses it. A message over the line length is
// refused by the reader already, with 1009.
inline constexpr std::uint16_t kCloseNotALine = ws::kClosePolicyViolation;
// The reason that goes with it.
inline constexpr std::string_view kNotALineReason = ws::reason::LineBreakOrNul;

// Any thread. True when message can be a protocol line: it holds no CR, LF
// or NUL, any of which would cut it into more lines, or end it early, for
// the clients it is relayed to.
bool IsProtocolLine(std::string_view message) noexcept;

}  // namespace nb
