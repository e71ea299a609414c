// The line reader gets bytes in whatever pieces the network hands over.
// Where the pieces end must not change which lines come out, nor where a
// line that is too long is reported: the stream cut at the points the input
// chooses gives the same outcome as the stream in one piece, and as the line
// rule written out plainly. Both the buffer on its own and the connection's
// ReadLn over a socket pair are driven, with a short maximum length so that
// the too-long failure is within the fuzzer's reach.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Errors.h"
#include "protocol/InputBuffer.h"
#include "protocol/TIdTCPConnection.h"

namespace {

constexpr std::size_t kMaxLength = 64;
// Everything is written to the socket pair before the first read, so the
// stream must fit in its buffer.
constexpr std::size_t kMaxStream = 64 * 1024;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

struct Outcome {
  std::vector<std::string> lines;
  bool tooLong = false;  // else the stream ended with the close
  bool operator==(const Outcome&) const = default;
};

// The rule: an LF ends a line, one CR before it is dropped; more than
// kMaxLength bytes before an LF, or buffered without one, is a line too long.
// A close that leaves an incomplete line behind ends one read with the empty
// text, and the read after it reports the close.
Outcome Reference(std::string_view stream) {
  Outcome out;
  for (;;) {
    const std::size_t lf = stream.find('\n');
    if (lf == std::string_view::npos) {
      out.tooLong = stream.size() > kMaxLength;
      if (!out.tooLong && !stream.empty()) out.lines.emplace_back();
      return out;
    }
    if (lf > kMaxLength) {
      out.tooLong = true;
      return out;
    }
    std::string_view line = stream.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.lines.emplace_back(line);
    stream.remove_prefix(lf + 1);
  }
}

// Feeds the stream to an InputBuffer in the given pieces and takes lines out
// the way ReadLn does. Each piece lands in room reserved for piece + slack
// bytes, filled only in part, as a receive does.
Outcome ThroughBuffer(std::string_view stream, const std::vector<std::size_t>& pieces,
                      std::size_t slack) {
  nb::InputBuffer input;
  Outcome out;
  std::string line;
  std::size_t offset = 0;
  std::size_t taken = 0;
  bool closed = false;
  for (std::size_t next = 0;;) {
    Check(input.Size() == offset - taken, "Size is not the bytes committed and not taken");
    const std::size_t lf = input.FindLf();
    if (lf != nb::InputBuffer::npos) {
      if (lf > kMaxLength) {
        out.tooLong = true;
        return out;
      }
      input.TakeLine(lf, line);
      taken += lf + 1;
      out.lines.push_back(line);
      continue;
    }
    if (input.Size() > kMaxLength) {
      out.tooLong = true;
      return out;
    }
    if (closed) return out;
    if (offset == stream.size()) {
      closed = true;
      if (input.Size() > 0) out.lines.emplace_back();
      continue;
    }
    const std::size_t size = std::min(pieces[next++ % pieces.size()], stream.size() - offset);
    char* room = input.Reserve(size + slack);
    std::memcpy(room, stream.data() + offset, size);
    input.Commit(size);
    offset += size;
  }
}

// Reads the stream with TIdTCPConnection::ReadLn from one end of a socket
// pair, each read receiving at most the next of the piece sizes at a time.
Outcome ThroughConnection(std::string_view stream, const std::vector<std::size_t>& pieces) {
  int ends[2];
  Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair failed");
  for (std::size_t sent = 0; sent < stream.size();) {
    const ssize_t n = ::send(ends[1], stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    Check(n > 0, "cannot write the stream to the socket pair");
    sent += static_cast<std::size_t>(n);
  }
  ::close(ends[1]);

  nb::TIdTCPConnection connection(ends[0]);
  Outcome out;
  std::string line;
  for (std::size_t next = 0;; ++next) {
    connection.RecvBufferSize = static_cast<int>(pieces[next % pieces.size()]);
    try {
      connection.ReadLnInto(line, {}, nb::kDefaultTimeout, static_cast<int>(kMaxLength));
      out.lines.push_back(line);
    } catch (const nb::LineTooLongError&) {
      out.tooLong = true;
      break;
    } catch (const nb::ConnectionClosedError&) {
      break;
    }
  }
  if (out.tooLong) {
    // The bytes stay in the buffer, so the next read fails the same way.
    bool again = false;
    try {
      connection.ReadLnInto(line, {}, nb::kDefaultTimeout, static_cast<int>(kMaxLength));
    } catch (const nb::LineTooLongError&) {
      again = true;
    } catch (const nb::NetError&) {
    }
    Check(again, "a read after line-too-long did not fail the same way");
  }
  return out;
}

}  // namespace

// Input: a count byte, that many piece sizes (1..256 each), a slack byte,
// then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&](std::uint8_t fallback) { return at < size ? data[at++] : fallback; };
  const std::size_t count = next(0) % 16u + 1u;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < count; ++i) pieces.push_back(std::size_t{next(0)} + 1u);
  const std::size_t slack = next(0);
  const std::string_view stream(reinterpret_cast<const char*>(data) + at,
                                std::min(size - at, kMaxStream));

  const Outcome expected = Reference(stream);
  const std::vector<std::size_t> whole{std::max<std::size_t>(stream.size(), 1)};
  Check(ThroughBuffer(stream, whole, 0) == expected, "buffer, one piece: not the rule's lines");
  Check(ThroughBuffer(stream, pieces, slack) == expected,
        "buffer, in pieces: not the rule's lines");
  Check(ThroughConnection(stream, whole) == expected, "ReadLn, one piece: not the rule's lines");
  Check(ThroughConnection(stream, pieces) == expected, "ReadLn, in pieces: not the rule's lines");
  return 0;
}
