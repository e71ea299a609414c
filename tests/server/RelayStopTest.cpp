// Stopping the relay with many clients: the stop ends within its wait (it
// would fail with "Terminate Thread Timeout" otherwise), the view shows every
// leave notice, and no client receives one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RelayHarness.h"

namespace nb::test {
namespace {

TEST(RelayStop, TwoHundredLoggedInClients) {
  constexpr int kClients = 200;
  RelayHarness relay;
  std::vector<RawPeer> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(relay.Login("c" + std::to_string(i)));

  relay.Stop();  // throws TerminateThreadTimeoutError if the peers do not end in time
  EXPECT_FALSE(relay.server.Active());

  const auto leaves = std::count_if(
      relay.view.entries.begin(), relay.view.entries.end(), [](const std::string& entry) {
        return entry.find(" has left the Gabworks.") != std::string::npos;
      });
  EXPECT_EQ(leaves, kClients);
  EXPECT_TRUE(relay.view.users.empty());
  EXPECT_TRUE(relay.relay.Users().empty());
  EXPECT_TRUE(relay.relay.ClientNames().empty());

  for (RawPeer& client : clients) {
    // Whatever is still unread is join notices; then the connection is closed.
    for (std::string line; !(line = client.ReadLine()).empty();) {
      ASSERT_EQ(line.find("has left"), std::string::npos) << line;
    }
    EXPECT_TRUE(client.WaitClosed());
  }
}

}  // namespace
}  // namespace nb::test
