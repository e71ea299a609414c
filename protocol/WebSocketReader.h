#pragma once
// Reads the frames a WebSocket client sends (RFC 6455 section 5) and hands
// out whole messages and control frames.
//
// Fragments are joined into their message; a ping, pong or close that
// arrives between them is handed out at once. A message longer than the
// limit is refused from the header of the frame that would carry it past,
// before any of that frame's payload is kept, so a connection never holds
// more than the limit, a control payload and a frame header. Payload bytes
// are unmasked as they arrive: a frame need not be received whole.
//
// Anything the RFC calls a failure ends the reading with a Fail event whose
// code the connection closes with: 1002 for a frame that breaks the
// protocol, 1007 for a text message or close reason that is not UTF-8, 1009
// for a message over the limit. After a Close or Fail event the reader
// takes no more bytes and returns that event again.
//
// Not thread-safe: one connection's reading thread owns it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/WebSocketCodes.h"

namespace nb {

class InputBuffer;

class WebSocketReader {
 public:
  // A protocol line of the relay at its longest.
  static constexpr std::size_t kDefaultMaxMessage = 16383;

  enum class Kind { NeedMore, Text, Binary, Ping, Pong, Close, Fail };
  struct Event {
    Kind kind = Kind::NeedMore;
    // Text and Binary: the message; Ping and Pong: the payload; Close: the
    // reason; Fail: why, one of ws::reason, fit for the close frame. Valid
    // until the next call of Next.
    std::string_view payload;
    // Close: the peer's code, ws::kCloseNoStatus when it gave none. Fail:
    // the code to close with.
    std::uint16_t code = 0;
    // The bytes taken from the front of what Next was given. NeedMore takes
    // them all.
    std::size_t used = 0;
  };

  // maxMessage: the most payload bytes a message may have. Any thread,
  // before the reading starts.
  explicit WebSocketReader(std::size_t maxMessage = kDefaultMaxMessage) noexcept
      : maxMessage_(maxMessage) {}

  // Reads from the front of bytes up to the end of the next event, or takes
  // all of them (NeedMore). The reading thread only.
  Event Next(std::string_view bytes);
  // Next on the bytes of input, which lose the bytes it used. The reading
  // thread only.
  Event Next(InputBuffer& input);
  // True once a Close or Fail event has been given. The reading thread only.
  bool Finished() const noexcept { return finished_; }

 private:
  enum class Stage { Header, Payload };

  // Checks what the first two header bytes tell; sets headerNeed_.
  Event CheckFrameStart();
  // Takes the length and mask from the complete header.
  Event StartPayload();
  // The event of a frame whose payload is complete, if it makes one.
  Event EndFrame();
  Event EndClose();
  Event Fail(std::uint16_t code, std::string_view reason);

  // Room for a message kept between messages; more is freed.
  static constexpr std::size_t kKeptMessageRoom = 1024;

  std::size_t maxMessage_;
  Stage stage_ = Stage::Header;
  unsigned char header_[14] = {};
  std::size_t headerSize_ = 0;  // header bytes received
  std::size_t headerNeed_ = 2;  // header bytes of this frame, once the first two are in
  bool fin_ = false;
  ws::Opcode opcode_ = ws::Opcode::Continuation;  // of the frame being read
  unsigned char mask_[4] = {};
  std::uint64_t remaining_ = 0;  // payload bytes of the frame still to come
  std::size_t maskIndex_ = 0;    // payload bytes of the frame unmasked so far
  bool inMessage_ = false;       // a fragmented message waits for its continuation
  ws::Opcode messageOpcode_ = ws::Opcode::Binary;
  bool messageGiven_ = false;  // message_ was handed out; cleared on the next call
  std::string message_;        // the data payload so far, at most maxMessage_ bytes
  std::string control_;        // the control frame's payload, at most 125 bytes
  bool finished_ = false;
  Event last_;  // the Close or Fail event, once finished
};

}  // namespace nb
