// The WebSocket reader gets a client's bytes in whatever pieces the network
// hands over. Where the pieces end must not change the events, and every
// event must keep the reader's promises: messages within the limit, text in
// UTF-8, control payloads within 125 bytes, a failure with one of its three
// codes, and nothing more after a close or a failure. The events that are
// messages and control frames, written again with the relay's writer and
// masked, must read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/InputBuffer.h"
#include "protocol/Utf8.h"
#include "protocol/WebSocketReader.h"
#include "protocol/WebSocketWriter.h"

namespace {

using Kind = nb::WebSocketReader::Kind;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

struct Seen {
  Kind kind;
  std::string payload;
  std::uint16_t code;
  bool operator==(const Seen&) const = default;
};

void CheckEvent(const nb::WebSocketReader::Event& event, std::size_t given,
                std::size_t maxMessage) {
  Check(event.used <= given, "used more bytes than given");
  switch (event.kind) {
    case Kind::NeedMore:
      Check(event.used == given, "NeedMore left bytes untaken");
      break;
    case Kind::Text:
      Check(nb::IsUtf8(event.payload), "text message not UTF-8");
      [[fallthrough]];
    case Kind::Binary:
      Check(event.payload.size() <= maxMessage, "message over the limit");
      break;
    case Kind::Ping:
    case Kind::Pong:
      Check(event.payload.size() <= nb::ws::kMaxControlPayload, "control payload too long");
      break;
    case Kind::Close:
      Check(event.payload.size() <= nb::ws::kMaxCloseReason, "close reason too long");
      Check(nb::IsUtf8(event.payload), "close reason not UTF-8");
      break;
    case Kind::Fail:
      Check(event.code == nb::ws::kCloseProtocolError || event.code == nb::ws::kCloseInvalidData ||
                event.code == nb::ws::kCloseTooBig,
            "failure with an unexpected code");
      break;
  }
}

// Reads the stream in pieces of the given sizes, through string views or
// through an InputBuffer, until the reader finishes or the bytes run out.
std::vector<Seen> Read(std::string_view stream, const std::vector<std::size_t>& pieces,
                       std::size_t maxMessage, bool throughBuffer) {
  nb::WebSocketReader reader(maxMessage);
  nb::InputBuffer input;
  std::vector<Seen> seen;
  std::size_t offset = 0;
  std::string_view pending;  // the piece not yet taken, when reading views
  for (std::size_t next = 0; !reader.Finished();) {
    const std::size_t given = throughBuffer ? input.Size() : pending.size();
    const nb::WebSocketReader::Event event =
        throughBuffer ? reader.Next(input) : reader.Next(pending);
    CheckEvent(event, given, maxMessage);
    if (!throughBuffer) pending.remove_prefix(event.used);
    if (event.kind != Kind::NeedMore) {
      seen.push_back({event.kind, std::string(event.payload), event.code});
      continue;
    }
    if (offset == stream.size()) break;
    const std::size_t size = std::min(pieces[next++ % pieces.size()], stream.size() - offset);
    if (throughBuffer) {
      std::memcpy(input.Reserve(size), stream.data() + offset, size);
      input.Commit(size);
    } else {
      pending = stream.substr(offset, size);
    }
    offset += size;
  }
  if (reader.Finished()) {
    const nb::WebSocketReader::Event again = reader.Next(stream);
    Check(again.used == 0 && again.kind == seen.back().kind && again.code == seen.back().code &&
              again.payload == seen.back().payload,
          "a finished reader did not repeat its last event");
  }
  return seen;
}

// The events as a client would send them: each in one frame, masked.
std::string Reencode(const std::vector<Seen>& events, const unsigned char mask[4]) {
  std::string stream;
  for (const Seen& seen : events) {
    std::string frame;
    switch (seen.kind) {
      case Kind::Text:
        frame = nb::WebSocketFrame(nb::ws::Opcode::Text, seen.payload);
        break;
      case Kind::Binary:
        frame = nb::WebSocketFrame(nb::ws::Opcode::Binary, seen.payload);
        break;
      case Kind::Ping:
        frame = nb::WebSocketFrame(nb::ws::Opcode::Ping, seen.payload);
        break;
      case Kind::Pong:
        frame = nb::WebSocketPong(seen.payload);
        break;
      case Kind::Close:
        frame = nb::WebSocketClose(seen.code, seen.payload);
        break;
      case Kind::NeedMore:
      case Kind::Fail:
        return stream;
    }
    const unsigned length = static_cast<unsigned char>(frame[1]) & 0x7Fu;
    const std::size_t header = length == 127 ? 10 : length == 126 ? 4 : 2;
    frame[1] = static_cast<char>(frame[1] | 0x80);
    for (std::size_t i = header; i < frame.size(); ++i) {
      frame[i] = static_cast<char>(frame[i] ^ mask[(i - header) % 4]);
    }
    frame.insert(header, reinterpret_cast<const char*>(mask), 4);
    stream += frame;
  }
  return stream;
}

}  // namespace

// Input: a count byte, that many piece sizes (1..256 each), a limit byte
// (the message limit is small so that it is within reach), four mask bytes,
// then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&](std::uint8_t fallback) { return at < size ? data[at++] : fallback; };
  const std::size_t count = next(0) % 16u + 1u;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < count; ++i) pieces.push_back(std::size_t{next(0)} + 1u);
  const std::size_t maxMessage = std::size_t{next(0)} * 4u;
  unsigned char mask[4];
  for (unsigned char& byte : mask) byte = next(0);
  const std::string_view stream(reinterpret_cast<const char*>(data) + at, size - at);

  const std::vector<std::size_t> whole{std::max<std::size_t>(stream.size(), 1)};
  const std::vector<Seen> expected = Read(stream, whole, maxMessage, false);
  Check(Read(stream, pieces, maxMessage, false) == expected, "views in pieces: other events");
  Check(Read(stream, pieces, maxMessage, true) == expected, "buffer in pieces: other events");

  std::vector<Seen> relayed = expected;
  if (!relayed.empty() && relayed.back().kind == Kind::Fail) relayed.pop_back();
  Check(Read(Reencode(relayed, mask), whole, maxMessage, false) == relayed,
        "the events written again read back otherwise");
  return 0;
}
