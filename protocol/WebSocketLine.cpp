/*
 * Tests whether a WebSocket message holds no CR, LF or NUL.
 */
#include "protocol/WebSocketLine.h"

namespace nb {

bool IsProtocolLine(std::string_view message) noexcept {
  // The length 3 keeps the NUL in the set; without it the literal would end there.
  return message.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace nb
