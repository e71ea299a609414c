#pragma once
// The frames the relay sends to a WebSocket client. A server's frames are
// never masked (RFC 6455 section 5.1), and each is a whole message: the
// relay never fragments what it sends.
//
// A message's header is built apart from its payload, so that lines shared
// by many peers go out behind each peer's header without being copied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/WebSocketCodes.h"

namespace nb {

// The header of one unmasked frame: 2 bytes, and 2 or 8 more for a payload
// of 126 bytes or more.
struct WebSocketFrameHeader {
  static constexpr std::size_t kMaxBytes = 10;
  std::array<char, kMaxBytes> bytes{};
  std::size_t size = 0;

  std::string_view View() const noexcept { return {bytes.data(), size}; }
};

// Any thread. The header of a final frame of opcode whose payload is
// payloadSize bytes.
WebSocketFrameHeader WebSocketHeader(ws::Opcode opcode, std::uint64_t payloadSize) noexcept;

// Any thread. The header of a binary message of payloadSize bytes: how the
// relay sends a line, or a batch of whole lines, each ending in CR LF.
inline WebSocketFrameHeader WebSocketBinaryHeader(std::uint64_t payloadSize) noexcept {
  return WebSocketHeader(ws::Opcode::Binary, payloadSize);
}

// Any thread. A whole frame of opcode carrying payload.
std::string WebSocketFrame(ws::Opcode opcode, std::string_view payload);

// Any thread. The pong that answers a ping with this payload (which a ping
// the reader let through never has more than 125 bytes of; a longer one
// fails with std::invalid_argument).
std::string WebSocketPong(std::string_view pingPayload);

// Any thread. A close frame with code and reason. ws::kCloseNoStatus gives
// a close frame without a code, which is how a close that named none is
// answered. A reason longer than a close frame holds (123 bytes) is cut
// before the character that would not fit, so it stays UTF-8.
std::string WebSocketClose(std::uint16_t code, std::string_view reason = {});

}  // namespace nb
