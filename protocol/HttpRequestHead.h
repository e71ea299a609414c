#pragma once
// The head of an HTTP/1.x request (RFC 7230): the request line and the
// header fields, up to and including the empty line that ends them.
//
// It is read as it arrives: each call looks only at the bytes that came
// since the one before, and takes every line as soon as it is complete, so
// reading a head costs time linear in its length and a malformed line is
// answered without waiting for the rest. A head may hold at most
// kMaxHeadBytes bytes; one that does not end within them is refused with
// 431, whatever follows, so a peer that sends without end costs nothing but
// those bytes. Anything malformed is refused with 400.
//
// Only what a small server needs is understood: the target must be a path
// (origin-form; the relay is no proxy), lines may end in LF as well as
// CR LF, empty lines before the request line are skipped, and a field folded
// over several lines is refused. Bytes after the head (a body, or WebSocket
// frames sent right behind a handshake) are not looked at.
//
// Not thread-safe: one connection's reading thread owns it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

class InputBuffer;

class HttpRequestHead {
 public:
  static constexpr std::size_t kMaxHeadBytes = 8192;

  enum class Progress { NeedMore, Complete, Bad };
  struct Outcome {
    Progress progress = Progress::NeedMore;
    // Complete: the bytes of the head, its empty line included.
    std::size_t used = 0;
    // Bad: the status to answer with: 400, 431, or 505 for an HTTP version
    // other than 1.0 and 1.1.
    int status = 0;
    bool operator==(const Outcome&) const = default;
  };
  struct Field {
    std::string name;   // as received; compare without regard to case
    std::string value;  // without the white space around it
  };

  // Reads on in received: every byte of the connection so far, from its
  // first. Each call must see what the previous one saw, and possibly more
  // after it. Once the outcome is Complete or Bad, later calls return it
  // again. The reading thread only.
  Outcome Parse(std::string_view received);
  // Parse on the bytes of input; once the head is complete, its bytes leave
  // the buffer and what follows them stays. The reading thread only.
  Outcome Parse(InputBuffer& input);

  // What a complete head holds. The reading thread only, as every
  // accessor below.
  const std::string& Method() const noexcept { return method_; }
  // The request target as received, for example "/chat?room=1".
  const std::string& Target() const noexcept { return target_; }
  // The target up to its '?', and what follows the '?' (empty without one).
  std::string_view Path() const noexcept;
  std::string_view Query() const noexcept;
  // 0 for HTTP/1.0, 1 for HTTP/1.1.
  int MinorVersion() const noexcept { return minorVersion_; }
  // Every field in the order received, repeated ones included.
  const std::vector<Field>& Fields() const noexcept { return fields_; }
  // The value of the field named name (any case); the values of a field
  // received more than once are joined with ", " (RFC 7230 section 3.2.2).
  // Nothing when the head has no such field.
  std::optional<std::string> Value(std::string_view name) const;
  // True when the comma-separated list in the fields named name holds token
  // (both without regard to case), as in "Connection: keep-alive, Upgrade".
  bool HasToken(std::string_view name, std::string_view token) const;

 private:
  Outcome Fail(int status);
  // Take one line, without its line end. The request line gives the status
  // to refuse it with, or 0; a field line false when it is malformed.
  int TakeRequestLine(std::string_view line);
  bool TakeField(std::string_view line);
  // Checks made once the empty line has come.
  bool Finish();

  Outcome outcome_;
  std::size_t lineStart_ = 0;  // where the line being received begins
  std::size_t scanned_ = 0;    // bytes before this hold no line end not yet taken
  bool haveRequestLine_ = false;
  std::string method_;
  std::string target_;
  int minorVersion_ = 1;
  std::vector<Field> fields_;
};

}  // namespace nb
