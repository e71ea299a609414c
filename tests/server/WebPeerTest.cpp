// Browsers on the relay's web port: the page and its files, the WebSocket
// handshake's answers, and a WebSocket peer that chats with TCP clients,
// line for line and in the same order, until it closes or breaks the rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RelayHarness.h"
#include "WebSocketPeer.h"
#include "protocol/HttpResponse.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;

constexpr int kText = 0x1;
constexpr int kContinuation = 0x0;
constexpr int kClose = 0x8;
constexpr int kPing = 0x9;
constexpr int kPong = 0xA;
constexpr int kBinary = 0x2;

std::string Origin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

TEST(WebPort, RequestsAndHandshakes) {
  RelayHarness relay{RelayHarness::WithWeb{}};
  const int port = relay.WebPort();
  const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
  struct Row {
    std::string name;
    std::string request;
    std::string status;   // the response's status line
    std::string content;  // a header line the response carries, or its start
  };
  const Row rows[] = {
      {"page", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
       "Content-Type: text/html; charset=utf-8\r\n"},
      {"script", "GET /chat.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
       "Content-Type: text/javascript; charset=utf-8\r\n"},
      {"module", "GET /relay-lines.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
       "Content-Type: text/javascript; charset=utf-8\r\n"},
      {"style", "GET /chat.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
       "Content-Type: text/css; charset=utf-8\r\n"},
      {"unknown path", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n", ""},
      {"other method", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\n", "Allow: GET\r\n"},
      {"malformed", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n", ""},
      {"head too long", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n", ""},
      {"handshake", WebSocketPeer::HandshakeRequest(port, Origin(port), v13),
       "HTTP/1.1 101 Switching Protocols\r\n",
       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"},
      {"other allowed origin",
       WebSocketPeer::HandshakeRequest(port, RelayHarness::kOtherOrigin, v13),
       "HTTP/1.1 101 Switching Protocols\r\n", ""},
      {"wrong origin", WebSocketPeer::HandshakeRequest(port, "http://evil.example", v13),
       "HTTP/1.1 403 Forbidden\r\n", ""},
      {"no origin", WebSocketPeer::HandshakeRequest(port, "", v13), "HTTP/1.1 403 Forbidden\r\n",
       ""},
      {"no key",
       "GET /chat HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " +
           Origin(port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + v13 + "\r\n",
       "HTTP/1.1 400 Bad Request\r\n", ""},
      {"wrong version",
       WebSocketPeer::HandshakeRequest(port, Origin(port), "Sec-WebSocket-Version: 8\r\n"),
       "HTTP/1.1 426 Upgrade Required\r\n", "Sec-WebSocket-Version: 13\r\n"},
      // A site that points its own name at the relay (DNS rebinding).
      {"page under another name", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\n", ""},
      {"handshake under another name",
       "GET /chat HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) +
           "\r\nOrigin: http://evil.example:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
           "dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           v13 + "\r\n",
       "HTTP/1.1 403 Forbidden\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawPeer browser = RawPeer::Connect(port);
    browser.Send(row.request);
    const std::string head = WebSocketPeer::ResponseHead(browser);
    ASSERT_TRUE(head.starts_with(row.status)) << head;
    EXPECT_NE(head.find(HttpSecurityHeaders()), std::string::npos) << head;
    EXPECT_NE(head.find(row.content), std::string::npos) << head;
    if (row.status.starts_with("HTTP/1.1 101 ")) {
      // A chat peer now: the greeting is its first message.
      WebSocketPeer peer(std::move(browser));
      EXPECT_EQ(peer.ReadLine(), "Natterbx connection established...\r\n");
    } else {
      // Every other answer ends the connection after its body.
      EXPECT_TRUE(browser.WaitClosed());
    }
  }
}

TEST(WebPort, ThePageIsTheEmbeddedIndex) {
  RelayHarness relay{RelayHarness::WithWeb{}};
  RawPeer browser = RawPeer::Connect(relay.WebPort());
  browser.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string head = WebSocketPeer::ResponseHead(browser);
  const std::size_t at = head.find("Content-Length: ") + 16;
  const std::string body = browser.ReadBytes(std::stoul(head.substr(at)));
  EXPECT_TRUE(body.starts_with("<!doctype html>")) << body;
  EXPECT_NE(body.find("<script type=\"module\" src=\"chat.js\"></script>"), std::string::npos);
  EXPECT_TRUE(browser.WaitClosed());
}

TEST(WebPort, AHeadNotCompleteInTimeEndsTheConnectionUnanswered) {
  RelayHarness relay{RelayHarness::WithWeb{200ms}};
  RawPeer slow = RawPeer::Connect(relay.WebPort());
  slow.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  EXPECT_TRUE(slow.WaitClosed());
  EXPECT_FALSE(slow.WasReset());
  EXPECT_EQ(slow.ReadUpTo(1, 0ms), "");
}

// A browser and a TCP client chat; each row is what the browser sends after
// its login, and what comes of it.
TEST(WebPort, FramesFromTheBrowser) {
  using Frame = WebSocketPeer::Frame;
  struct Step {
    int opcode;
    std::string payload;
    bool fin = true;
    bool masked = true;
  };
  struct Row {
    std::string name;
    std::vector<Step> steps;
    std::vector<Frame> replies;  // control frames the browser gets back
    std::string relayed;         // what the TCP client gets; empty: the leave notice
  };
  const std::string leave = "System: web has left the Gabworks.\r\n";
  const Row rows[] = {
      {"text message", {{kText, "hello"}}, {}, "web: hello\r\n"},
      {"binary message", {{kBinary, "hello"}}, {}, "web: hello\r\n"},
      {"fragments", {{kText, "hel", false}, {kContinuation, "lo"}}, {}, "web: hello\r\n"},
      {"ping between fragments",
       {{kText, "hel", false}, {kPing, "are you there"}, {kContinuation, "lo"}},
       {{kPong, true, "are you there"}},
       "web: hello\r\n"},
      {"longest line",
       {{kText, std::string(16383 - 5, 'x')}},
       {},
       "web: " + std::string(16383 - 5, 'x') + "\r\n"},
      {"too long",
       {{kText, std::string(16384, 'x')}},
       {{kClose, true, WebSocketPeer::ClosePayload(1009, "message too big")}},
       ""},
      {"unmasked",
       {{kText, "hello", true, false}},
       {{kClose, true, WebSocketPeer::ClosePayload(1002, "frame not masked")}},
       ""},
      {"carriage return",
       {{kText, "a\rb"}},
       {{kClose, true, WebSocketPeer::ClosePayload(1008, "line break or NUL in a line")}},
       ""},
      {"line feed",
       {{kText, "a\nb"}},
       {{kClose, true, WebSocketPeer::ClosePayload(1008, "line break or NUL in a line")}},
       ""},
      {"unknown opcode",
       {{0x3, "x"}},
       {{kClose, true, WebSocketPeer::ClosePayload(1002, "unknown opcode")}},
       ""},
      {"close",
       {{kClose, WebSocketPeer::ClosePayload(1000)}},
       {{kClose, true, WebSocketPeer::ClosePayload(1000)}},
       ""},
  };
  RelayHarness relay{RelayHarness::WithWeb{}};
  RawPeer tcp = relay.Login("tcp");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WebSocketPeer web = WebSocketPeer::Login(relay.WebPort(), "web");
    ASSERT_EQ(tcp.ReadLine(), "System: web has just logged in.\r\n");
    for (const Step& step : row.steps) web.Send(step.opcode, step.payload, step.fin, step.masked);
    for (const Frame& reply : row.replies) EXPECT_EQ(web.ReadFrame(), reply);
    if (row.relayed.empty()) {
      // The browser gets nothing after the close frame, and the others
      // learn that it left.
      EXPECT_TRUE(web.Raw().WaitClosed());
      EXPECT_EQ(tcp.ReadLine(), leave);
      continue;
    }
    EXPECT_EQ(web.ReadLine(), row.relayed);
    EXPECT_EQ(tcp.ReadLine(), row.relayed);
    web.Send(kClose, WebSocketPeer::ClosePayload(1001));
    EXPECT_EQ(web.ReadFrame(), (Frame{kClose, true, WebSocketPeer::ClosePayload(1001)}));
    EXPECT_EQ(tcp.ReadLine(), leave);
  }
}

// Junk after the handshake ends that browser alone, whatever it holds: the
// others see it leave and chat on.
TEST(WebPort, JunkFramesEndOnlyTheirOwnConnection) {
  RelayHarness relay{RelayHarness::WithWeb{}};
  RawPeer tcp = relay.Login("tcp");
  std::mt19937 random(11);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    WebSocketPeer web = WebSocketPeer::Login(relay.WebPort(), "junk");
    ASSERT_EQ(tcp.ReadLine(), "System: junk has just logged in.\r\n");
    std::string junk(1 + random() % 4096, '\0');
    for (char& byte : junk) byte = static_cast<char>(random());
    web.Raw().Send(junk);
    // A frame may still wait for the rest of its bytes; the browser going
    // away ends it then.
    web.Raw().Close();
    // Junk may hold a valid message or two before what breaks the rules.
    std::string line;
    while ((line = tcp.ReadLine()).starts_with("junk: ")) {
    }
    ASSERT_EQ(line, "System: junk has left the Gabworks.\r\n");
  }
  tcp.Send("still here\r\n");
  EXPECT_EQ(tcp.ReadLine(), "tcp: still here\r\n");
}

TEST(WebPort, BrowserAndTcpClientSeeOneConversationInOneOrder) {
  RelayHarness relay{RelayHarness::WithWeb{}};
  RawPeer tcp = relay.Login("tcp");
  WebSocketPeer web = WebSocketPeer::Login(relay.WebPort(), "web");
  EXPECT_EQ(relay.relay.Users(), (std::vector<std::string>{"tcp", "web"}));
  std::vector<std::string> tcpLines{tcp.ReadLine()};  // the browser's join notice
  std::vector<std::string> webLines{"System: web has just logged in.\r\n"};
  // Both post at once; the relay alone decides the order.
  for (int i = 0; i < 50; ++i) {
    tcp.Send("t" + std::to_string(i) + "\r\n");
    web.SendText("w" + std::to_string(i));
  }
  while (tcpLines.size() < 101) {
    const std::string line = tcp.ReadLine();
    ASSERT_FALSE(line.empty());
    tcpLines.push_back(line);
  }
  while (webLines.size() < 101) {
    const std::string line = web.ReadLine();
    ASSERT_FALSE(line.empty());
    webLines.push_back(line);
  }
  EXPECT_EQ(webLines, tcpLines);
}

// A browser tab that stops reading (a frozen tab, a phone gone to sleep
// with the socket open) is dropped by the same bound as a line client, with
// its leave notice, while the poster keeps every line of its own.
TEST(WebPort, ABrowserThatStopsReadingIsDroppedAndHoldsNobodyUp) {
  RelayHarness relay{RelayHarness::WithWeb{.writeBound = std::chrono::milliseconds(300)}};
  RawPeer poster = relay.Login("poster");
  WebSocketPeer quiet = WebSocketPeer::Login(relay.WebPort(), "quiet");
  ASSERT_EQ(poster.ReadLine(), "System: quiet has just logged in.\r\n");

  constexpr int kLines = 3000;  // 3 MB: more than the sockets between them hold
  const std::string padding(1000, 'p');
  const std::string leave = "System: quiet has left the Gabworks.\r\n";
  std::vector<std::string> seen;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (seen.size() < kLines + 1) {
      std::string line = poster.ReadLine(std::chrono::seconds(30));
      if (line.empty()) break;
      seen.push_back(std::move(line));
    }
    done = true;
  });
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) poster.Send(std::to_string(i) + padding + "\r\n");
  });
  // This thread is the view's, as the window's thread is: the relay waits
  // for room in the view's queue otherwise.
  while (!done) {
    relay.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  reader.join();

  ASSERT_EQ(seen.size(), kLines + 1u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), leave), 1);
  int next = 0;
  for (const std::string& line : seen) {
    if (line == leave) continue;
    EXPECT_EQ(line, "poster: " + std::to_string(next++) + padding + "\r\n");
  }
  EXPECT_EQ(relay.relay.ClientNames(), (std::vector<std::string>{"poster"}));
}

}  // namespace
}  // namespace nb::test
