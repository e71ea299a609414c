#include "protocol/WebSocketReader.h"

#include <algorithm>

#include "protocol/InputBuffer.h"
#include "protocol/Utf8.h"

namespace nb {

namespace {

constexpr unsigned char kFin = 0x80;
constexpr unsigned char kReservedBits = 0x70;
constexpr unsigned char kOpcodeBits = 0x0F;
constexpr unsigned char kMasked = 0x80;
constexpr unsigned char kLengthBits = 0x7F;
constexpr unsigned kLength16 = 126;
constexpr unsigned kLength64 = 127;
constexpr std::size_t kMaskBytes = 4;

bool IsKnownOpcode(unsigned opcode) noexcept {
  switch (static_cast<ws::Opcode>(opcode)) {
    case ws::Opcode::Continuation:
    case ws::Opcode::Text:
    case ws::Opcode::Binary:
    case ws::Opcode::Close:
    case ws::Opcode::Ping:
    case ws::Opcode::Pong:
      return true;
  }
  return false;
}

bool IsControl(ws::Opcode opcode) noexcept { return (static_cast<unsigned>(opcode) & 0x8) != 0; }

// The codes a peer may close with (RFC 6455 7.4 and the IANA registry):
// those defined for use in a close frame, and those left to applications.
// 1005, 1006 and 1015 stand for conditions and never travel.
bool IsValidCloseCode(unsigned code) noexcept {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

}  // namespace

WebSocketReader::Event WebSocketReader::Next(std::string_view bytes) {
  if (finished_) return last_;
  if (messageGiven_) {
    // A long message's room is given back, so that a browser that once sent
    // one and then idles costs what an idle line client does.
    if (message_.capacity() > kKeptMessageRoom) {
      std::string().swap(message_);
    } else {
      message_.clear();
    }
    messageGiven_ = false;
  }
  std::size_t at = 0;
  for (;;) {
    if (stage_ == Stage::Header) {
      if (at == bytes.size()) return {Kind::NeedMore, {}, 0, at};
      // A header is at most 14 bytes; gathering it byte by byte keeps a
      // header cut between receives as simple as a whole one.
      header_[headerSize_++] = static_cast<unsigned char>(bytes[at++]);
      Event event;
      if (headerSize_ == 2) event = CheckFrameStart();
      if (headerSize_ == headerNeed_ && event.kind == Kind::NeedMore) event = StartPayload();
      if (event.kind != Kind::NeedMore) {
        event.used = at;
        return event;
      }
      if (stage_ == Stage::Header) continue;
    }

    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - at));
    std::string& payload = IsControl(opcode_) ? control_ : message_;
    const std::size_t start = payload.size();
    payload.append(bytes.data() + at, count);
    for (std::size_t i = 0; i < count; ++i) {
      payload[start + i] = static_cast<char>(payload[start + i] ^ mask_[(maskIndex_ + i) % 4]);
    }
    maskIndex_ += count;
    remaining_ -= count;
    at += count;
    if (remaining_ > 0) return {Kind::NeedMore, {}, 0, at};

    stage_ = Stage::Header;
    headerSize_ = 0;
    headerNeed_ = 2;
    Event event = EndFrame();
    if (event.kind != Kind::NeedMore) {
      event.used = at;
      return event;
    }
  }
}

WebSocketReader::Event WebSocketReader::Next(InputBuffer& input) {
  const Event event = Next(input.View());
  input.Drop(event.used);
  return event;
}

WebSocketReader::Event WebSocketReader::CheckFrameStart() {
  const unsigned first = header_[0];
  const unsigned second = header_[1];
  // No extension is agreed in the handshake, so no reserved bit has a
  // meaning.
  if ((first & kReservedBits) != 0) return Fail(ws::kCloseProtocolError, ws::reason::Reserved);
  if (!IsKnownOpcode(first & kOpcodeBits)) {
    return Fail(ws::kCloseProtocolError, ws::reason::UnknownOpcode);
  }
  // Masking keeps a client's bytes from being chosen by the page that sends
  // them, which could otherwise poison a proxy's cache (RFC 6455 10.3).
  if ((second & kMasked) == 0) return Fail(ws::kCloseProtocolError, ws::reason::Unmasked);
  fin_ = (first & kFin) != 0;
  opcode_ = static_cast<ws::Opcode>(first & kOpcodeBits);
  const unsigned length = second & kLengthBits;
  if (IsControl(opcode_)) {
    if (!fin_) return Fail(ws::kCloseProtocolError, ws::reason::ControlFragmented);
    if (length > ws::kMaxControlPayload) {
      return Fail(ws::kCloseProtocolError, ws::reason::ControlTooLong);
    }
  } else if (opcode_ == ws::Opcode::Continuation) {
    if (!inMessage_) return Fail(ws::kCloseProtocolError, ws::reason::NoMessageToContinue);
  } else if (inMessage_) {
    return Fail(ws::kCloseProtocolError, ws::reason::MessageUnfinished);
  }
  const std::size_t lengthBytes = length == kLength64 ? 8 : length == kLength16 ? 2 : 0;
  headerNeed_ = 2 + lengthBytes + kMaskBytes;
  return {};
}

WebSocketReader::Event WebSocketReader::StartPayload() {
  std::uint64_t length = header_[1] & kLengthBits;
  const std::size_t lengthEnd = headerNeed_ - kMaskBytes;
  if (length >= kLength16) {
    length = 0;
    for (std::size_t i = 2; i < lengthEnd; ++i) length = length << 8 | header_[i];
    if (length >> 63 != 0) return Fail(ws::kCloseProtocolError, ws::reason::LengthTooLarge);
  }
  std::copy(header_ + lengthEnd, header_ + headerNeed_, mask_);
  maskIndex_ = 0;
  remaining_ = length;
  stage_ = Stage::Payload;
  if (IsControl(opcode_)) {
    control_.clear();
  } else {
    // Refused on the header: the payload that would pass the limit is never
    // stored.
    if (length > maxMessage_ - message_.size()) {
      return Fail(ws::kCloseTooBig, ws::reason::MessageTooBig);
    }
    if (opcode_ != ws::Opcode::Continuation) {
      messageOpcode_ = opcode_;
      inMessage_ = true;
    }
  }
  return {};
}

WebSocketReader::Event WebSocketReader::EndFrame() {
  switch (opcode_) {
    case ws::Opcode::Ping:
      return {Kind::Ping, control_, 0, 0};
    case ws::Opcode::Pong:
      return {Kind::Pong, control_, 0, 0};
    case ws::Opcode::Close:
      return EndClose();
    case ws::Opcode::Continuation:
    case ws::Opcode::Text:
    case ws::Opcode::Binary:
      break;
  }
  if (!fin_) return {};
  inMessage_ = false;
  messageGiven_ = true;
  // Checked once the message is whole: a character may be cut between
  // fragments, and a message is short enough to look at twice.
  if (messageOpcode_ == ws::Opcode::Text) {
    if (!IsUtf8(message_)) return Fail(ws::kCloseInvalidData, ws::reason::TextNotUtf8);
    return {Kind::Text, message_, 0, 0};
  }
  return {Kind::Binary, message_, 0, 0};
}

WebSocketReader::Event WebSocketReader::EndClose() {
  Event event{Kind::Close, {}, ws::kCloseNoStatus, 0};
  if (!control_.empty()) {
    if (control_.size() < 2) return Fail(ws::kCloseProtocolError, ws::reason::BadCloseFrame);
    const unsigned high = static_cast<unsigned char>(control_[0]);
    const unsigned low = static_cast<unsigned char>(control_[1]);
    const unsigned code = high << 8 | low;
    if (!IsValidCloseCode(code)) return Fail(ws::kCloseProtocolError, ws::reason::BadCloseCode);
    const std::string_view reason = std::string_view(control_).substr(2);
    if (!IsUtf8(reason)) return Fail(ws::kCloseInvalidData, ws::reason::TextNotUtf8);
    event.code = static_cast<std::uint16_t>(code);
    event.payload = reason;
  }
  finished_ = true;
  last_ = event;
  return event;
}

WebSocketReader::Event WebSocketReader::Fail(std::uint16_t code, std::string_view reason) {
  finished_ = true;
  last_ = {Kind::Fail, reason, code, 0};
  return last_;
}

}  // namespace nb
