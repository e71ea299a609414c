#pragma once
// What one client received from the relay. Numbered texts (NumberedText.h)
// are checked as they arrive, per sender, and only counted, so that a flood
// of millions of lines costs no memory here; every other line (notices, odd
// payloads) is kept with its arrival time and position.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nb::test {

class TrafficLog {
 public:
  using Clock = std::chrono::steady_clock;

  struct SenderStats {
    std::uint64_t received = 0;
    // Lines whose number was not the next one expected: lost, repeated or
    // reordered. firstMisplaced describes the first.
    std::uint64_t misplaced = 0;
    std::string firstMisplaced;
    std::chrono::milliseconds maxDelay{0};
    std::uint64_t lastPosition = 0;  // position of its latest line in the stream
  };

  struct Line {
    std::string text;  // without CR LF
    Clock::time_point at;
    std::uint64_t position = 0;  // lines received before it
  };

  // A relay line without its line end, received at `at`. crlf: whether it
  // ended with CR LF, as every relay line must.
  void Add(std::string_view line, bool crlf, Clock::time_point at);

  // The numbered lines of sender; all zero if none came.
  SenderStats Sender(std::string_view name) const;
  // Lines that were not numbered texts, in arrival order.
  const std::vector<Line>& Others() const noexcept { return others_; }
  // The first other line equal to text, or nullptr.
  const Line* Find(std::string_view text) const;
  // Combines the senders and numbers of all numbered lines in arrival order:
  // two clients that got the same lines in the same order agree on it.
  std::uint64_t OrderDigest() const noexcept { return digest_; }
  // Lines that did not end with CR LF.
  std::uint64_t Malformed() const noexcept { return malformed_; }

 private:
  struct Expectation {
    SenderStats stats;
    std::uint64_t next = 0;
  };

  std::map<std::string, Expectation, std::less<>> senders_;
  std::vector<Line> others_;
  std::uint64_t position_ = 0;
  std::uint64_t digest_ = 0;
  std::uint64_t malformed_ = 0;
};

}  // namespace nb::test
