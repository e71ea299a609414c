/*
 * Plays a browser against the relay's web port by writing HTTP requests and WebSocket frames byte
 * by byte. Login chains the helpers: it sends HandshakeRequest, checks ResponseHead for status
 * 101, reads the greeting, and sends the name as a text frame. It then reads until the welcome
 * line arrives. Send builds and masks outgoing frames, ReadFrame parses one frame from the relay,
 * and ReadLine splits binary messages into CR LF lines. ReadLine keeps unread lines in lines_, so
 * a ReadFrame call made while lines_ holds lines reads past them.
 */
#include "WebSocketPeer.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace nb::test {

namespace {

constexpr std::string_view kGreeting = "Natterbx connection established...\r\n";
constexpr std::string_view kWelcome = "Welcome to the Natterbox.\r\n";

}  // namespace

std::ostream& operator<<(std::ostream& out, const WebSocketPeer::Frame& frame) {
  return out << "{opcode " << frame.opcode << (frame.fin ? "" : ", not final") << ", "
             << ::testing::PrintToString(frame.payload) << "}";
}

std::string WebSocketPeer::ClosePayload(std::uint16_t code, std::string_view reason) {
  // The code goes high byte first, so 1009 becomes the bytes 0x03 and 0xF1, followed by the
  // reason's bytes.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return payload.append(reason);
}

std::string WebSocketPeer::HandshakeRequest(int port, std::string_view origin,
                                            std::string_view extra) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string request = "GET /chat HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  // An empty origin leaves the Origin header out entirely, which is how the test's no-origin
  // request is built.
  if (!origin.empty()) request.append("Origin: ").append(origin).append("\r\n");
  return request.append(extra).append("\r\n");
}

std::string WebSocketPeer::ResponseHead(RawPeer& peer) {
  std::string head;
  // Stops at the blank line that ends the head. If the connection ends first, ReadLine gives an
  // empty string and whatever was read so far is returned, possibly nothing.
  for (std::string line; !(line = peer.ReadLine()).empty();) {
    head += line;
    if (line == "\r\n") return head;
  }
  return head;
}

WebSocketPeer WebSocketPeer::Login(int port, const std::string& name) {
  RawPeer raw = RawPeer::Connect(port);
  raw.Send(HandshakeRequest(port, "http://127.0.0.1:" + std::to_string(port),
                            "Sec-WebSocket-Version: 13\r\n"));
  if (!ResponseHead(raw).starts_with("HTTP/1.1 101 ")) throw std::runtime_error("no upgrade");
  WebSocketPeer peer(std::move(raw));
  if (peer.ReadLine() != kGreeting) throw std::runtime_error("no greeting");
  peer.SendText(name);
  // Join notices of others may come first; the welcome ends the login.
  for (std::string line; (line = peer.ReadLine()) != kWelcome;) {
    if (line.empty()) throw std::runtime_error("no welcome for " + name);
  }
  return peer;
}

void WebSocketPeer::Send(int opcode, std::string_view payload, bool fin, bool masked) {
  // A fixed seed gives the same masks on every run, and the static generator is shared by every
  // peer and call.
  static std::mt19937 random(7);
  std::string frame{static_cast<char>((fin ? 0x80 : 0) | opcode)};
  const char maskBit = masked ? static_cast<char>(0x80) : 0;
  const std::size_t size = payload.size();
  // Lengths under 126 fit the 7-bit field, 126 announces a 16-bit length and 127 a 64-bit one,
  // both high byte first. For example, 16384 bytes gives 126, then 0x40 and 0x00.
  if (size < 126) {
    frame.push_back(static_cast<char>(maskBit | static_cast<char>(size)));
  } else if (size < 65536) {
    frame.push_back(static_cast<char>(maskBit | 126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  // When masked is false, no mask bytes are sent and the mask stays zero, so the XOR below leaves
  // the payload unchanged.
  char mask[4] = {};
  if (masked) {
    for (char& byte : mask) byte = static_cast<char>(random());
    frame.append(mask, 4);
  }
  for (std::size_t i = 0; i < size; ++i)
    frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  peer_.Send(frame);
}

WebSocketPeer::Frame WebSocketPeer::ReadFrame(std::chrono::milliseconds timeout) {
  const std::string start = peer_.ReadBytes(2, timeout);
  // A short read means a timeout or a close, and it is returned as the default Frame, whose opcode
  // of -1 marks that no frame came.
  if (start.size() < 2) return {};
  Frame frame;
  frame.fin = (start[0] & 0x80) != 0;
  frame.opcode = start[0] & 0x0F;
  std::size_t size = static_cast<unsigned char>(start[1]) & 0x7F;
  if ((start[1] & 0x80) != 0) ADD_FAILURE() << "the relay masked a frame";
  // The real length follows in 2 or 8 bytes, high byte first, and size is rebuilt from them.
  if (size >= 126) {
    const std::string length = peer_.ReadBytes(size == 126 ? 2 : 8, timeout);
    size = 0;
    for (char byte : length) size = size << 8 | static_cast<unsigned char>(byte);
  }
  frame.payload = peer_.ReadBytes(size, timeout);
  if (frame.payload.size() < size) return {};
  return frame;
}

std::string WebSocketPeer::ReadLine(std::chrono::milliseconds timeout) {
  if (lines_.empty()) {
    const Frame frame = ReadFrame(timeout);
    if (frame.opcode == -1) return {};
    // The relay must send lines as one final binary frame ending in CR LF; anything else fails the
    // test and yields an empty line.
    if (frame.opcode != 0x2 || !frame.fin || !frame.payload.ends_with("\r\n")) {
      ADD_FAILURE() << "not a binary message of whole lines: " << frame;
      return {};
    }
    for (std::size_t at = 0; at < frame.payload.size();) {
      // Since the payload ends in CR LF, every find succeeds, so "hi\r\nyo\r\n" yields "hi\r\n"
      // and then "yo\r\n".
      const std::size_t end = frame.payload.find("\r\n", at) + 2;
      lines_.push_back(frame.payload.substr(at, end - at));
      at = end;
    }
  }
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace nb::test
