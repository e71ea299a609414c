#pragma once
// Chat texts that carry their sender's sequence number and the time they were
// sent, so that a receiver can tell lost, repeated, reordered and late lines
// apart without keeping a copy of what was sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nb::test {

struct NumberedText {
  std::uint64_t seq = 0;
  std::chrono::steady_clock::time_point sentAt;
};

// "#<seq> <steady clock ns> " padded with letters to size bytes (or longer if
// the numbers need more). No blanks at the ends and no commas, so the relay
// passes it on as it is.
std::string MakeNumberedText(std::uint64_t seq, std::size_t size);

// The number and send time of a text made by MakeNumberedText; nullopt for
// any other text.
std::optional<NumberedText> ParseNumberedText(std::string_view text);

}  // namespace nb::test
