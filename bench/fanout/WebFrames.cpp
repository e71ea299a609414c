/*
 * Produces the generator's half of a WebSocket exchange with the relay: an HTTP upgrade request
 * carrying a fresh random key, a check of the response's status line, masked text frames to send,
 * and decoding of the relay's frame headers. The writer and the header reader share no state. A
 * caller reads a header first, then uses headerBytes and payloadBytes to find the payload in its
 * own buffer.
 */
#include "fanout/WebFrames.h"

#include <array>
#include <cstring>
#include <random>

namespace fanout::web {

namespace {

constexpr unsigned char kFin = 0x80;
constexpr unsigned char kMaskBit = 0x80;

// Base64 of 16 random bytes, as the handshake's key must be.
std::string RandomKey() {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device random;
  // The two zero bytes let the loop read six whole groups of three, giving 24 digits; resize then
  // drops the last two.
  std::array<unsigned char, 18> bytes{};  // 16 and two zero bytes of padding
  for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(random());
  std::string key;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form 24 bits, which are taken as four 6-bit digits, highest first.
    const unsigned group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) key += kDigits[(group >> shift) & 0x3F];
  }
  // 16 bytes make 22 digits and "==".
  key.resize(22);
  return key + "==";
}

}  // namespace

std::string UpgradeRequest(const std::string& hostPort) {
  return "GET /chat HTTP/1.1\r\nHost: " + hostPort +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + RandomKey() +
         "\r\nSec-WebSocket-Version: 13\r\nOrigin: http://" + hostPort + "\r\n\r\n";
}

bool IsUpgraded(std::string_view head) { return head.starts_with("HTTP/1.1 101 "); }

std::size_t WriteMaskedText(char* out, std::string_view payload, std::uint32_t mask) {
  auto* p = reinterpret_cast<unsigned char*>(out);
  const std::size_t size = payload.size();
  *p++ = kFin | kOpText;
  // A length under 126 goes in the second byte. 300 gives 126 followed by 0x01 0x2C; 65536 or more
  // gives 127 followed by eight big-endian bytes.
  if (size < 126) {
    *p++ = static_cast<unsigned char>(kMaskBit | size);
  } else if (size < 65536) {
    *p++ = kMaskBit | 126;
    *p++ = static_cast<unsigned char>(size >> 8);
    *p++ = static_cast<unsigned char>(size);
  } else {
    *p++ = kMaskBit | 127;
    for (int shift = 56; shift >= 0; shift -= 8) *p++ = static_cast<unsigned char>(size >> shift);
  }
  const unsigned char key[4] = {
      static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
      static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
  std::memcpy(p, key, 4);
  p += 4;
  // Payload byte i is XORed with key byte i mod 4, so byte 5 uses key[1].
  for (std::size_t i = 0; i < size; ++i) {
    *p++ = static_cast<unsigned char>(payload[i]) ^ key[i % 4];
  }
  // The result is the 2, 4 or 10 header bytes, plus 4 mask bytes, plus size.
  return static_cast<std::size_t>(reinterpret_cast<char*>(p) - out);
}

bool ReadServerHeader(std::string_view bytes, ServerFrame& frame) {
  if (bytes.size() < 2) return false;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(bytes[1]);
  frame.fin = (first & kFin) != 0;
  frame.opcode = first & 0x0F;
  frame.masked = (second & kMaskBit) != 0;
  const unsigned length = second & 0x7F;
  const std::size_t lengthBytes = length == 127 ? 8 : length == 126 ? 2 : 0;
  frame.headerBytes = 2 + lengthBytes + (frame.masked ? 4 : 0);
  // The return is false until the extended length and any mask key are present; the payload itself
  // is not required here.
  if (bytes.size() < frame.headerBytes) return false;
  frame.payloadBytes = length;
  if (lengthBytes > 0) {
    frame.payloadBytes = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) {
      frame.payloadBytes = frame.payloadBytes << 8 | static_cast<unsigned char>(bytes[2 + i]);
    }
  }
  return true;
}

}  // namespace fanout::web
