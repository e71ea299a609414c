#pragma once
// A browser's side of the relay's web port, written out by hand: HTTP
// requests, and WebSocket frames masked or not, whole or in fragments, so a
// test controls every byte the relay gets and sees every frame it sends.

#include <chrono>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>

#include "support/RawPeer.h"

namespace nb::test {

class WebSocketPeer {
 public:
  struct Frame {
    int opcode = -1;  // -1: none came (timeout or close)
    bool fin = true;
    std::string payload;
    bool operator==(const Frame&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Frame& frame);
  };
  // A close frame's payload: its code and reason.
  static std::string ClosePayload(std::uint16_t code, std::string_view reason = {});

  // A handshake request for /chat, as a page of origin would send it to
  // port; extra header lines (each ending in CR LF) replace none of the rest.
  static std::string HandshakeRequest(int port, std::string_view origin,
                                      std::string_view extra = {});
  // The request head and the response head: the status line, then each
  // header line, up to the empty line. Empty when the connection closed
  // without a response.
  static std::string ResponseHead(RawPeer& peer);

  // Opens the chat's WebSocket on port as a page of the relay's own origin,
  // reads the greeting and logs in as name (its welcome read). Throws
  // std::runtime_error when any of that fails.
  static WebSocketPeer Login(int port, const std::string& name);

  explicit WebSocketPeer(RawPeer peer) : peer_(std::move(peer)) {}

  // Sends one frame; a browser's frames are masked.
  void Send(int opcode, std::string_view payload, bool fin = true, bool masked = true);
  void SendText(std::string_view text) { Send(0x1, text); }
  Frame ReadFrame(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The next line from the relay's binary messages, with its CR LF; empty on
  // timeout, close, or another kind of frame (which fails the test).
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  RawPeer& Raw() { return peer_; }

 private:
  RawPeer peer_;
  std::deque<std::string> lines_;  // lines of a message not yet handed out
};

}  // namespace nb::test
