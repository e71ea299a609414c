// A request head arrives in whatever pieces the network hands over, from a
// browser or from anybody. Where the pieces end must not change the outcome
// nor what is read from the head, a finished head keeps its promises (within 8 KiB,
// ending in a line end), and the handshake's answer is a well-formed
// response whose status matches its verdict. Inputs may start from a
// browser's handshake, so that accepted ones are within the fuzzer's reach.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/HttpRequestHead.h"
#include "protocol/InputBuffer.h"
#include "protocol/WebSocketHandshake.h"

namespace {

using Progress = nb::HttpRequestHead::Progress;
using Verdict = nb::WebSocketHandshake::Verdict;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

constexpr std::string_view kStarts[] = {
    "",
    "GET /chat HTTP/1.1\r\nHost: relay:8080\r\n",
    "GET /chat HTTP/1.1\r\nHost: relay:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
    "GET /chat HTTP/1.1\r\nHost: relay:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Origin: http://relay:8080\r\n",
};

// Parses the bytes received in pieces of the given sizes, as views of what
// came so far or through an InputBuffer.
nb::HttpRequestHead::Outcome Parse(nb::HttpRequestHead& head, std::string_view bytes,
                                   const std::vector<std::size_t>& pieces, bool throughBuffer) {
  nb::InputBuffer input;
  nb::HttpRequestHead::Outcome outcome;
  std::size_t received = 0;
  for (std::size_t next = 0; outcome.progress == Progress::NeedMore;) {
    if (throughBuffer) {
      const std::size_t before = input.Size();
      outcome = head.Parse(input);
      if (outcome.progress == Progress::Complete) {
        Check(input.Size() == before - outcome.used, "the head's bytes did not leave the buffer");
      }
    } else {
      outcome = head.Parse(bytes.substr(0, received));
    }
    if (outcome.progress != Progress::NeedMore || received == bytes.size()) break;
    const std::size_t size = std::min(pieces[next++ % pieces.size()], bytes.size() - received);
    std::memcpy(input.Reserve(size), bytes.data() + received, size);
    input.Commit(size);
    received += size;
  }
  return outcome;
}

bool SameContents(const nb::HttpRequestHead& a, const nb::HttpRequestHead& b) {
  if (a.Method() != b.Method() || a.Target() != b.Target() ||
      a.MinorVersion() != b.MinorVersion() || a.Fields().size() != b.Fields().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Fields().size(); ++i) {
    if (a.Fields()[i].name != b.Fields()[i].name || a.Fields()[i].value != b.Fields()[i].value) {
      return false;
    }
  }
  return true;
}

void CheckDecision(const nb::HttpRequestHead& head, const nb::WebSocketHandshake::Decision& d) {
  if (d.verdict == Verdict::NotWebSocket) {
    Check(d.status == 0 && d.response.empty(), "not a handshake, yet an answer");
    Check(head.Path() != "/chat", "the chat path taken for no handshake");
    return;
  }
  const std::string statusLine = "HTTP/1.1 " + std::to_string(d.status) + " ";
  Check(d.response.compare(0, statusLine.size(), statusLine) == 0, "status line is not the status");
  const std::size_t end = d.response.find("\r\n\r\n");
  Check(end != std::string::npos, "the response head does not end");
  const std::string_view headPart = std::string_view(d.response).substr(0, end + 2);
  Check(headPart.find("Content-Security-Policy: ") != std::string_view::npos, "no policy");
  if (d.verdict == Verdict::Accepted) {
    Check(d.status == 101, "accepted without 101");
    const std::string accept =
        "\r\nSec-WebSocket-Accept: " +
        nb::WebSocketHandshake::AcceptValue(*head.Value("Sec-WebSocket-Key")) + "\r\n";
    Check(headPart.find(accept) != std::string_view::npos, "wrong accept value");
    Check(d.response.size() == end + 4, "a body after the 101 response");
  } else {
    Check(d.status == 400 || d.status == 403 || d.status == 405 || d.status == 426,
          "refused with an unexpected status");
    const std::string length =
        "\r\nContent-Length: " + std::to_string(d.response.size() - end - 4) + "\r\n";
    Check(headPart.find(length) != std::string_view::npos, "Content-Length is not the body's");
  }
}

}  // namespace

// Input: a byte that picks the start, a count byte, that many piece sizes
// (1..256 each), then the rest of the request.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&](std::uint8_t fallback) { return at < size ? data[at++] : fallback; };
  std::string bytes(kStarts[next(0) % std::size(kStarts)]);
  const std::size_t count = next(0) % 16u + 1u;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < count; ++i) pieces.push_back(std::size_t{next(0)} + 1u);
  bytes.append(reinterpret_cast<const char*>(data) + at, size - at);

  const std::vector<std::size_t> whole{std::max<std::size_t>(bytes.size(), 1)};
  nb::HttpRequestHead head;
  const nb::HttpRequestHead::Outcome outcome = Parse(head, bytes, whole, false);
  nb::HttpRequestHead inViews;
  nb::HttpRequestHead inBuffer;
  Check(Parse(inViews, bytes, pieces, false) == outcome, "views in pieces: another outcome");
  Check(Parse(inBuffer, bytes, pieces, true) == outcome, "buffer in pieces: another outcome");

  switch (outcome.progress) {
    case Progress::NeedMore:
      Check(bytes.size() < nb::HttpRequestHead::kMaxHeadBytes, "waits beyond the limit");
      return 0;
    case Progress::Bad:
      Check(outcome.status == 400 || outcome.status == 505 ||
                (outcome.status == 431 && bytes.size() >= nb::HttpRequestHead::kMaxHeadBytes),
            "refused with an unexpected status");
      return 0;
    case Progress::Complete:
      break;
  }
  Check(outcome.used <= nb::HttpRequestHead::kMaxHeadBytes && outcome.used <= bytes.size(),
        "the head used more than it may");
  Check(bytes[outcome.used - 1] == '\n', "the head does not end at a line end");
  Check(SameContents(head, inViews) && SameContents(head, inBuffer), "pieces gave another head");

  const nb::WebSocketHandshake handshake("/chat", {"https://chat.example"});
  CheckDecision(head, handshake.Decide(head));
  return 0;
}
