#pragma once
// Where an outbox stands in the WebSocket frame it is sending.
//
// A frame that has begun to go out must go out whole before any other byte
// follows it on the wire: a send that stops inside its header or its payload
// leaves the rest here, and the next send starts with it.
//
// Not thread-safe: kept inside an Outbox, under its owner's lock.

#include <cstddef>
#include <string_view>

#include "protocol/WebSocketWriter.h"

namespace nb {

class FrameCursor {
 public:
  // The header bytes of the open frame not yet sent (empty: all are). Valid
  // until the next Begin or Reset.
  std::string_view HeaderLeft() const noexcept { return header_.View().substr(headerSent_); }
  // The payload bytes of the open frame not yet sent.
  std::size_t PayloadLeft() const noexcept { return payloadLeft_; }
  // Opens a binary frame of payloadSize bytes; the one before must be done.
  void Begin(std::size_t payloadSize) noexcept {
    header_ = WebSocketBinaryHeader(payloadSize);
    headerSent_ = 0;
    payloadLeft_ = payloadSize;
  }
  // count more header bytes (at most HeaderLeft().size()) went out.
  void HeaderSent(std::size_t count) noexcept { headerSent_ += count; }
  // count more payload bytes (at most PayloadLeft()) went out.
  void PayloadSent(std::size_t count) noexcept { payloadLeft_ -= count; }
  // Forgets the open frame, for an outbox that drops its bytes.
  void Reset() noexcept { *this = FrameCursor(); }

 private:
  WebSocketFrameHeader header_;
  std::size_t headerSent_ = 0;
  std::size_t payloadLeft_ = 0;
};

}  // namespace nb
