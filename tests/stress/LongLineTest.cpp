// The longest line that passes (16383 bytes and CR LF) is relayed whole,
// however it is cut into segments; one byte more, or 16385 bytes with no line
// end yet, ends the sender's connection at once, with its leave notice.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>

#include "stress/StressFixture.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Cycles a to z, so the text holds no CR or LF and stays one line whatever its size; size 28 gives
// "abcdefghijklmnopqrstuvwxyzab".
std::string Letters(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// An empty ending sends the text with no line end; relayed says whether the watcher should see the
// line or the sender should be dropped.
struct Row {
  const char* what;
  std::size_t textBytes;
  const char* ending;
  bool oneByteASend;
  bool relayed;
};

class LongLine : public StressTest {};

TEST_F(LongLine, LongestPassesWholeAndOneMoreByteDropsTheSender) {
  const Row rows[] = {
      {"16383 bytes and CR LF in one send", 16383, "\r\n", false, true},
      {"16383 bytes and CR LF one byte a send", 16383, "\r\n", true, true},
      {"16384 bytes and CR LF", 16384, "\r\n", false, false},
      {"16385 bytes without a line end", 16385, "", false, false},
  };
  StartRelay();
  auto watcher = Join("watcher");
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row joins a new sender under its own name, so a leave notice or a relayed line of one
    // row is never taken for another's.
    const std::string name = "long-" + std::to_string(index++);
    auto sender = Join(name);
    const std::string text = Letters(row.textBytes);
    const std::string bytes = text + row.ending;
    const auto start = Clock::now();
    if (row.oneByteASend) {
      int on = 1;
      // Without TCP_NODELAY, Nagle's algorithm would merge the one-byte sends into few segments,
      // and the relay would not meet the line cut finely.
      ASSERT_EQ(::setsockopt(sender->Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);
      for (char byte : bytes) sender->Send(std::string_view(&byte, 1));
    } else {
      sender->Send(bytes);
    }
    if (row.relayed) {
      EXPECT_TRUE(watcher->WaitForLine(name + ": " + text));
      EXPECT_TRUE(sender->WaitForLine(name + ": " + text));
      // Still connected and served.
      sender->Post("after the long line");
      EXPECT_TRUE(watcher->WaitForLine(name + ": after the long line"));
    } else {
      EXPECT_TRUE(sender->WaitUntil([&](const TrafficLog&) { return sender->ClosedByRelay(); }, 2s))
          << "the relay kept the connection";
      // Measured from the first byte sent, so the reported time includes sending the bytes.
      const auto closedAfter = Clock::now() - start;
      EXPECT_TRUE(watcher->WaitForLine(LeaveNotice(name), 2s));
      Report(name + "_closed_after",
             std::chrono::duration_cast<std::chrono::milliseconds>(closedAfter).count(), "ms");
      const TrafficLog log = watcher->Log();
      for (const TrafficLog::Line& line : log.Others()) {
        // rfind at position 0 is a prefix test: every line relayed from this sender, even a part
        // of the long one, starts with its name and ": ".
        EXPECT_NE(line.text.rfind(name + ": ", 0), 0u) << "part of the long line was relayed";
      }
    }
  }
  watcher.reset();
  ExpectRecoveredAndStop();
}

}  // namespace
}  // namespace nb::test
