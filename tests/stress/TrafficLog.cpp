/*
 * Sorts each relay line as it arrives. A "sender: text" line whose text parses as a numbered text
 * only updates that sender's counts, order check and worst delay, plus the running order digest.
 * Any other line is kept whole with its time and position. Sender and Find read that state back.
 */
#include "stress/TrafficLog.h"

#include <functional>

#include "stress/NumberedText.h"

namespace nb::test {

namespace {

constexpr std::string_view kSeparator = ": ";

}  // namespace

void TrafficLog::Add(std::string_view line, bool crlf, Clock::time_point at) {
  if (!crlf) ++malformed_;
  // Every line takes a position, numbered or not, so lastPosition and Line::position count in one
  // sequence.
  const std::uint64_t position = position_++;
  const auto separator = line.find(kSeparator);
  if (separator != std::string_view::npos) {
    const std::string_view sender = line.substr(0, separator);
    if (const auto numbered = ParseNumberedText(line.substr(separator + kSeparator.size()))) {
      auto found = senders_.find(sender);
      if (found == senders_.end())
        found = senders_.emplace(std::string(sender), Expectation{}).first;
      Expectation& expected = found->second;
      SenderStats& stats = expected.stats;
      ++stats.received;
      stats.lastPosition = position;
      if (numbered->seq != expected.next) {
        if (stats.misplaced++ == 0) {
          stats.firstMisplaced = "#" + std::to_string(numbered->seq) + " where #" +
                                 std::to_string(expected.next) + " was due";
        }
      }
      // Resyncs on the number received, so a gap counts once: with #3 due, #5 counts as misplaced,
      // then #6 is due and passes.
      expected.next = numbered->seq + 1;
      const auto delay =
          std::chrono::duration_cast<std::chrono::milliseconds>(at - numbered->sentAt);
      if (delay > stats.maxDelay) stats.maxDelay = delay;
      // Each line is folded in on top of the digest so far, so two lines swapped give another
      // digest.
      digest_ = digest_ * 1000003u ^ std::hash<std::string_view>{}(sender) ^ numbered->seq;
      return;
    }
  }
  others_.push_back({std::string(line), at, position});
}

TrafficLog::SenderStats TrafficLog::Sender(std::string_view name) const {
  const auto found = senders_.find(name);
  return found == senders_.end() ? SenderStats{} : found->second.stats;
}

const TrafficLog::Line* TrafficLog::Find(std::string_view text) const {
  for (const Line& line : others_) {
    if (line.text == text) return &line;
  }
  return nullptr;
}

}  // namespace nb::test
