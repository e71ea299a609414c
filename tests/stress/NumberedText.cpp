/*
 * Builds chat texts that start with a sequence number and a steady-clock time, then padding
 * letters, and parses those two numbers back out. MakeNumberedText writes the format and
 * ParseNumberedText reads it.
 */
#include "stress/NumberedText.h"

#include <charconv>

namespace nb::test {

std::string MakeNumberedText(std::uint64_t seq, std::size_t size) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // For seq 7 and a time of 123 ns with size 10, the prefix "#7 123 " takes 7 bytes and "abc"
  // fills the rest.
  std::string text =
      "#" + std::to_string(seq) + " " +
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + " ";
  // At least one letter, so the text never ends in the blank.
  for (std::size_t i = 0; i == 0 || text.size() < size; ++i) {
    text.push_back(static_cast<char>('a' + i % 26));
  }
  return text;
}

std::optional<NumberedText> ParseNumberedText(std::string_view text) {
  // The shortest possible text is "#0 0", which is 4 bytes.
  if (text.size() < 4 || text[0] != '#') return std::nullopt;
  const char* const end = text.data() + text.size();
  NumberedText parsed;
  auto [afterSeq, seqError] = std::from_chars(text.data() + 1, end, parsed.seq);
  if (seqError != std::errc() || afterSeq == end || *afterSeq != ' ') return std::nullopt;
  std::int64_t nanos = 0;
  auto [afterTime, timeError] = std::from_chars(afterSeq + 1, end, nanos);
  // Parsing stops at the first non-digit, so the padding letters are never looked at.
  if (timeError != std::errc()) return std::nullopt;
  parsed.sentAt = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(nanos)));
  return parsed;
}

}  // namespace nb::test
