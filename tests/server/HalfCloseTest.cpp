// A client that sends its lines and then closes its sending side, as
// `printf 'bot\r\nhello\r\n' | nc -N host port` does, still reads: the end
// of its input is the end of its session, not of the connection. It gets
// everything the relay writes for that session, its own leave notice last,
// and then an orderly close.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelayHarness.h"

namespace nb::test {
namespace {

using Transcript = std::vector<std::string>;

// Everything the client reads until the connection ends, and how it ended.
Transcript ReadToTheEnd(RawPeer& client) {
  Transcript seen;
  for (std::string line; !(line = client.ReadLine()).empty();) seen.push_back(line);
  if (!client.WaitClosed()) {
    seen.push_back("<still open>");
  } else {
    seen.push_back(client.WasReset() ? "<reset>" : "<closed>");
  }
  return seen;
}

TEST(HalfClose, TheClientReadsItsWholeSessionAndThenAnOrderlyClose) {
  // Whether the relay's last lines beat its own close is a race, so one
  // round proves little; twenty show a lost line nearly every time.
  constexpr int kRounds = 20;
  const Transcript expected{
      "Natterbx connection established...\r\n", "System: bot has just logged in.\r\n",
      "Welcome to the Natterbox.\r\n",          "bot: hello\r\n",
      "System: bot has left the Gabworks.\r\n", "<closed>",
  };
  RelayHarness relay;
  RawPeer watcher = relay.Login("watcher");

  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    RawPeer bot = RawPeer::Connect(relay.Port());
    bot.Send("bot\r\nhello\r\n");
    bot.ShutdownWrite();
    const Transcript seen = ReadToTheEnd(bot);
    if (seen != expected && failed++ == 0) {
      EXPECT_EQ(seen, expected) << "first failing round: " << round;
    }
    // Each further round would only wait out the same timeouts.
    ASSERT_NE(seen.back(), "<still open>") << "round " << round;
    // The watcher's copy shows the relay's order, and that the round is over
    // before the next bot connects, so no bot gets another's leave notice.
    EXPECT_EQ(watcher.ReadLine(), "System: bot has just logged in.\r\n");
    EXPECT_EQ(watcher.ReadLine(), "bot: hello\r\n");
    EXPECT_EQ(watcher.ReadLine(), "System: bot has left the Gabworks.\r\n");
    relay.Pump();
  }
  EXPECT_EQ(failed, 0) << "rounds out of " << kRounds << " where the client missed lines";
}

}  // namespace
}  // namespace nb::test
