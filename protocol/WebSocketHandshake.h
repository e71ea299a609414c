#pragma once
// Whether a request opens a WebSocket connection (RFC 6455 section 4.2), and
// the response that says so or refuses it.
//
// First, every request must name a host that the relay answers to (the
// Host check below). Then requests for the chat path are WebSocket
// handshakes; any other request is none of its business. A handshake is accepted when it is a GET
// over HTTP/1.1 that asks to upgrade to websocket, speaks version 13, carries a key that is the
// Base64 of 16 bytes, and comes from an allowed origin.
//
// The origin rule: a page may connect when it was served from the host and
// port that it connects to, which is its own origin "http://" + Host, or
// when its origin is one of the extra ones given (a page served elsewhere,
// or behind a proxy that adds TLS). A handshake without Origin is refused:
// browsers always send one, and a program that is no browser can send an
// allowed one. The check keeps pages of other sites, which a browser on the
// LAN may be showing, from joining the chat in that browser's name.
//
// The origin rule trusts Host as the name the browser used. A site whose
// name its owner points at the relay's address (DNS rebinding) sends its own
// name as both Host and origin, so Host is checked first: it must be an
// address (IPv4, or IPv6 in brackets), "localhost", one of the names given,
// or the host of an extra origin (a proxy that passes Host on). A request
// without Host passes that check: every browser sends one.

#include <string>
#include <string_view>
#include <vector>

#include "protocol/HttpRequestHead.h"

namespace nb {

class WebSocketHandshake {
 public:
  enum class Verdict { NotWebSocket, Refused, Accepted };
  struct Decision {
    Verdict verdict = Verdict::NotWebSocket;
    // 101 when accepted, the refusal's status (400, 403, 405 or 426), or 0.
    // A request for another path is refused (403) only for its Host.
    int status = 0;
    // What to send: the 101 response, or the refusal; empty for a request
    // that is not for the chat path.
    std::string response;
  };

  // chatPath is the path that takes WebSocket connections, such as "/chat".
  // extraOrigins are origins as browsers send them ("https://chat.example"),
  // compared without regard to case; hostNames are the names the relay is
  // reached by ("relay", "relay.local"), without a port. Before other
  // threads use it.
  explicit WebSocketHandshake(std::string chatPath, std::vector<std::string> extraOrigins = {},
                              std::vector<std::string> hostNames = {});

  // The decision on a complete request head. Any thread.
  Decision Decide(const HttpRequestHead& head) const;

  // The Sec-WebSocket-Accept value for key: the Base64 of the SHA-1 of the
  // key followed by the protocol's fixed GUID. Any thread.
  static std::string AcceptValue(std::string_view key);
  // True when key is the Base64 of 16 bytes, as a handshake's must be. Any
  // thread.
  static bool IsValidKey(std::string_view key);

 private:
  bool HostAllowed(const HttpRequestHead& head) const;
  bool OriginAllowed(const HttpRequestHead& head, const std::string& origin) const;

  std::string chatPath_;
  std::vector<std::string> extraOrigins_;
  std::vector<std::string> hostNames_;  // with the extra origins' hosts
};

}  // namespace nb
