/*
 * Builds the unmasked, final frames a server sends. WebSocketHeader picks the shortest length form
 * and writes the length big-endian. WebSocketFrame joins that header and the payload into one
 * string. WebSocketPong and WebSocketClose check or shape a control payload before passing it to
 * WebSocketFrame.
 */
#include "protocol/WebSocketWriter.h"

#include <stdexcept>

namespace nb {

namespace {

constexpr unsigned char kFin = 0x80;
constexpr std::uint64_t kMax7BitLength = 125;
constexpr std::uint64_t kMax16BitLength = 0xFFFF;

}  // namespace

WebSocketFrameHeader WebSocketHeader(ws::Opcode opcode, std::uint64_t payloadSize) noexcept {
  WebSocketFrameHeader header;
  // The FIN bit is always set, so every frame built here ends its message.
  header.bytes[0] = static_cast<char>(kFin | static_cast<unsigned char>(opcode));
  // The shortest form of the length, as RFC 6455 5.2 asks of a sender.
  std::size_t lengthBytes = 0;
  if (payloadSize <= kMax7BitLength) {
    header.bytes[1] = static_cast<char>(payloadSize);
  } else if (payloadSize <= kMax16BitLength) {
    header.bytes[1] = static_cast<char>(126);
    lengthBytes = 2;
  } else {
    header.bytes[1] = static_cast<char>(127);
    lengthBytes = 8;
  }
  for (std::size_t i = 0; i < lengthBytes; ++i) {
    // Big-endian: a payload of 300 bytes (0x012C) gives 126, then 0x01 and 0x2C.
    header.bytes[2 + i] = static_cast<char>(payloadSize >> (8 * (lengthBytes - 1 - i)) & 0xFF);
  }
  header.size = 2 + lengthBytes;
  return header;
}

std::string WebSocketFrame(ws::Opcode opcode, std::string_view payload) {
  const WebSocketFrameHeader header = WebSocketHeader(opcode, payload.size());
  std::string frame;
  frame.reserve(header.size + payload.size());
  frame.append(header.View()).append(payload);
  return frame;
}

std::string WebSocketPong(std::string_view pingPayload) {
  if (pingPayload.size() > ws::kMaxControlPayload) {
    throw std::invalid_argument("a pong carries at most 125 bytes");
  }
  return WebSocketFrame(ws::Opcode::Pong, pingPayload);
}

std::string WebSocketClose(std::uint16_t code, std::string_view reason) {
  // A close without a code carries an empty payload, and any reason is ignored.
  if (code == ws::kCloseNoStatus) return WebSocketFrame(ws::Opcode::Close, {});
  if (reason.size() > ws::kMaxCloseReason) {
    std::size_t end = ws::kMaxCloseReason;
    // Back to the start of the character that crosses the limit: a byte
    // 10xxxxxx continues the one before it.
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
    // If a continuation byte sits at the cut, end steps back to that character's lead byte, so no
    // character is split.
    reason = reason.substr(0, end);
  }
  std::string payload;
  payload.reserve(2 + reason.size());
  // The code fills the first two payload bytes big-endian: 1000 gives 0x03 and 0xE8.
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  payload.append(reason);
  return WebSocketFrame(ws::Opcode::Close, payload);
}

}  // namespace nb
