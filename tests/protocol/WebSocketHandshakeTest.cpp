// Requests on their way to becoming WebSocket connections, from the bytes a
// browser sends to the response the relay answers with, as a peer thread
// will drive them: parse the head, refuse a bad one with its status, and let
// the handshake decide on a good one.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocol/HttpResponse.h"
#include "protocol/WebSocketHandshake.h"

namespace nb {
namespace {

using Verdict = WebSocketHandshake::Verdict;

// RFC 6455 section 1.3's example.
constexpr const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
// Every accepted row keeps kSampleKey, so every 101 response must carry this value;
// AcceptValueAndKeys also checks AcceptValue against it directly.
constexpr const char* kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// A browser's handshake for ws://relay.lan:8080/chat from the page served
// there, with fields replaced (a value), added or removed (no value).
std::string Request(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes = {},
    const std::string& requestLine = "GET /chat HTTP/1.1") {
  // These six fields make a handshake that is accepted. Each change erases all fields with exactly
  // that name, compared case-sensitively, and appends the new field last if it has a value, so a
  // replaced field moves to the end and a nullopt change only removes it.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"Host", "relay.lan:8080"},      {"Upgrade", "websocket"},
      {"Connection", "Upgrade"},       {"Sec-WebSocket-Key", kSampleKey},
      {"Sec-WebSocket-Version", "13"}, {"Origin", "http://relay.lan:8080"},
  };
  for (const auto& change : changes) {
    std::erase_if(fields, [&](const auto& field) { return field.first == change.first; });
    if (change.second) fields.emplace_back(change.first, *change.second);
  }
  // The head ends in an empty line, so the bytes end in two CR LF pairs.
  std::string bytes = requestLine + "\r\n";
  for (const auto& [name, value] : fields) bytes += name + ": " + value + "\r\n";
  return bytes + "\r\n";
}

// What the relay's peer thread answers to the bytes.
WebSocketHandshake::Decision Answer(const std::string& bytes) {
  const WebSocketHandshake handshake("/chat", {"https://chat.example"}, {"relay.lan"});
  HttpRequestHead head;
  const HttpRequestHead::Outcome outcome = head.Parse(bytes);
  // A head the parser rejects never reaches Decide: it is refused with the parser's status and the
  // matching HttpErrorResponse text.
  if (outcome.progress == HttpRequestHead::Progress::Bad) {
    return {Verdict::Refused, outcome.status, HttpErrorResponse(outcome.status)};
  }
  // Each row passes a whole head, so a parse that is not Bad must be Complete before Decide is
  // asked.
  EXPECT_EQ(outcome.progress, HttpRequestHead::Progress::Complete);
  return handshake.Decide(head);
}

TEST(WebSocketHandshakes, VerdictsOnRequests) {
  // header defaults to nullptr, so only the 426 and 405 rows, which must carry
  // Sec-WebSocket-Version or Allow, give a fifth value.
  struct Row {
    const char* what;
    std::string bytes;
    Verdict verdict;
    int status;
    // A header line the response must carry.
    const char* header = nullptr;
  };
  // Host values accepted below are relay.lan, an IPv4 or IPv6 literal, localhost with a trailing
  // dot, and the extra origin's host, each with an Origin naming the same host and port over http,
  // in any case, or the extra origin itself; a name merely containing one of them, or another
  // site's name even with a matching Origin, gets 403.
  const Row rows[] = {
      {"browser handshake", Request(), Verdict::Accepted, 101},
      {"Firefox's Connection list, any case",
       Request({{"Connection", "keep-alive, Upgrade"}, {"Upgrade", "WebSocket"}}),
       Verdict::Accepted, 101},
      {"query after the path", Request({}, "GET /chat?x=1 HTTP/1.1"), Verdict::Accepted, 101},
      {"own origin in capitals", Request({{"Origin", "HTTP://Relay.LAN:8080"}}), Verdict::Accepted,
       101},
      {"extra origin", Request({{"Origin", "https://chat.example"}}), Verdict::Accepted, 101},
      {"not the chat path", Request({}, "GET / HTTP/1.1"), Verdict::NotWebSocket, 0},
      {"own address",
       Request({{"Host", "192.168.1.10:8080"}, {"Origin", "http://192.168.1.10:8080"}}),
       Verdict::Accepted, 101},
      {"IPv6 address", Request({{"Host", "[fe80::1]:8080"}, {"Origin", "http://[fe80::1]:8080"}}),
       Verdict::Accepted, 101},
      {"localhost, name ending in a dot",
       Request({{"Host", "localhost.:8080"}, {"Origin", "http://localhost.:8080"}}),
       Verdict::Accepted, 101},
      {"host of an extra origin",
       Request({{"Host", "chat.example"}, {"Origin", "https://chat.example"}}), Verdict::Accepted,
       101},
      // DNS rebinding: a site's own name, pointed at the relay, as Host and
      // origin alike; its page and its WebSocket are both refused.
      {"another site's name as Host",
       Request({{"Host", "evil.example:8080"}, {"Origin", "http://evil.example:8080"}}),
       Verdict::Refused, 403},
      {"a page under another site's name",
       Request({{"Host", "relay.lan.evil.example:8080"}}, "GET / HTTP/1.1"), Verdict::Refused, 403},
      {"an address inside a name", Request({{"Host", "192.168.1.10.evil.example"}}),
       Verdict::Refused, 403},
      {"wrong Origin", Request({{"Origin", "http://evil.example"}}), Verdict::Refused, 403},
      {"own host, other port", Request({{"Origin", "http://relay.lan:8081"}}), Verdict::Refused,
       403},
      {"own host over https", Request({{"Origin", "https://relay.lan:8080"}}), Verdict::Refused,
       403},
      {"null Origin", Request({{"Origin", "null"}}), Verdict::Refused, 403},
      {"missing Origin", Request({{"Origin", std::nullopt}}), Verdict::Refused, 403},
      {"empty Host", Request({{"Host", ""}, {"Origin", "http://"}}), Verdict::Refused, 403},
      {"missing key", Request({{"Sec-WebSocket-Key", std::nullopt}}), Verdict::Refused, 400},
      {"key not Base64", Request({{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZ!=="}}),
       Verdict::Refused, 400},
      {"key of 15 bytes", Request({{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25j"}}),
       Verdict::Refused, 400},
      {"key without padding", Request({{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ"}}),
       Verdict::Refused, 400},
      {"wrong version", Request({{"Sec-WebSocket-Version", "8"}}), Verdict::Refused, 426,
       "Sec-WebSocket-Version: 13\r\n"},
      {"missing version", Request({{"Sec-WebSocket-Version", std::nullopt}}), Verdict::Refused, 426,
       "Sec-WebSocket-Version: 13\r\n"},
      {"missing Upgrade", Request({{"Upgrade", std::nullopt}}), Verdict::Refused, 400},
      {"upgrade to another protocol", Request({{"Upgrade", "h2c"}}), Verdict::Refused, 400},
      {"Connection without Upgrade", Request({{"Connection", "keep-alive"}}), Verdict::Refused,
       400},
      {"not GET", Request({}, "POST /chat HTTP/1.1"), Verdict::Refused, 405, "Allow: GET\r\n"},
      {"HTTP/1.0", Request({}, "GET /chat HTTP/1.0"), Verdict::Refused, 400},
      {"head too long", Request({{"X-Pad", std::string(8192, 'x')}}), Verdict::Refused, 431},
      {"malformed head", Request({}, "GET /chat"), Verdict::Refused, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const WebSocketHandshake::Decision decision = Answer(row.bytes);
    EXPECT_EQ(decision.verdict, row.verdict);
    EXPECT_EQ(decision.status, row.status);
    // NotWebSocket rows carry status 0 and an empty response, so there is no status line or header
    // to check.
    if (row.verdict == Verdict::NotWebSocket) {
      EXPECT_EQ(decision.response, "");
      continue;
    }
    // Only the code and the space after it are matched; a row with status 426 checks the prefix
    // "HTTP/1.1 426 ", while ExactResponses pins the full text for a few cases.
    const std::string statusLine = "HTTP/1.1 " + std::to_string(row.status) + " ";
    EXPECT_EQ(decision.response.substr(0, statusLine.size()), statusLine);
    if (row.header != nullptr) {
      EXPECT_NE(decision.response.find(row.header), std::string::npos);
    }
    if (row.verdict == Verdict::Accepted) {
      EXPECT_NE(decision.response.find(std::string("Sec-WebSocket-Accept: ") + kSampleAccept),
                std::string::npos);
    } else {
      // The leading CR LF makes the match a whole header line whose value is exactly close; a
      // refusal must also carry no accept value, whatever its status.
      EXPECT_NE(decision.response.find("\r\nConnection: close\r\n"), std::string::npos);
      EXPECT_EQ(decision.response.find("Sec-WebSocket-Accept"), std::string::npos);
    }
  }
}

TEST(WebSocketHandshakes, ExactResponses) {
  // Every response below carries these headers as one block in this order, after Connection; in
  // the 426 response the block comes before the Sec-WebSocket-Version line.
  const std::string security =
      "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
      "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Cache-Control: no-store\r\n";

  // The 101 response has no Content-Type, Content-Length or Connection: close; its head ends at
  // the empty line after the security block.
  EXPECT_EQ(Answer(Request()).response,
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n" +
                security + "\r\n");
  // Content-Length counts body bytes: "Only WebSocket version 13 is spoken here." with its newline
  // is 42, just as "404 Not Found" with its newline is 14.
  EXPECT_EQ(Answer(Request({{"Sec-WebSocket-Version", "8"}})).response,
            "HTTP/1.1 426 Upgrade Required\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 42\r\n"
            "Connection: close\r\n" +
                security +
                "Sec-WebSocket-Version: 13\r\n"
                "\r\n"
                "Only WebSocket version 13 is spoken here.\n");
  EXPECT_EQ(HttpErrorResponse(404),
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 14\r\n"
            "Connection: close\r\n" +
                security + "\r\n404 Not Found\n");
  EXPECT_EQ(HttpResourceResponse("text/css; charset=utf-8", "p{}"),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/css; charset=utf-8\r\n"
            "Content-Length: 3\r\n"
            "Connection: close\r\n" +
                security + "\r\np{}");
  // HttpErrorResponse throws std::invalid_argument for 418 instead of building a response.
  EXPECT_THROW(HttpErrorResponse(418), std::invalid_argument);
}

TEST(WebSocketHandshakes, AcceptValueAndKeys) {
  EXPECT_EQ(WebSocketHandshake::AcceptValue(kSampleKey), kSampleAccept);

  EXPECT_TRUE(WebSocketHandshake::IsValidKey(kSampleKey));
  // A key is valid here when it has 24 characters: 22 from the standard Base64 alphabet, then two
  // '=' of padding, which is 16 bytes.
  EXPECT_TRUE(WebSocketHandshake::IsValidKey("AAAAAAAAAAAAAAAAAAAAAA=="));
  EXPECT_TRUE(WebSocketHandshake::IsValidKey("/+/+/+/+/+/+/+/+/+/+/w=="));
  // Each of these fails one rule: empty, a single '=' (17 bytes), no padding (18 bytes), '='
  // before the end, a leading blank, 32 characters, and '-', which is outside the standard
  // alphabet.
  for (const char* key : {"", "AAAAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAAAAA",
                          "AAAAAAAAAAAAAAAAAAAA=A==", " AAAAAAAAAAAAAAAAAAAAA==",
                          "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAA-=="}) {
    EXPECT_FALSE(WebSocketHandshake::IsValidKey(key)) << key;
  }
}

}  // namespace
}  // namespace nb
