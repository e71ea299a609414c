// The registry and the user list: positions, duplicate names, letter case,
// and a view that follows every change in order.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "RelayHarness.h"
#include "server/UserList.h"
#include "support/WaitFor.h"

namespace nb::test {
namespace {

using Lines = std::vector<std::string>;

// Pumps until the view's user list is expected; the relay's own copy and the
// registry must agree with it by then.
::testing::AssertionResult UsersBecome(RelayHarness& relay, const Lines& expected) {
  bool reached = WaitFor([&] {
    relay.Pump();
    return relay.view.users == expected;
  });
  if (!reached) {
    return ::testing::AssertionFailure()
           << "view shows " << ::testing::PrintToString(relay.view.users);
  }
  if (relay.relay.Users() != relay.view.users) {
    return ::testing::AssertionFailure() << "the relay's list differs from the view";
  }
  return ::testing::AssertionSuccess();
}

TEST(Registry, LoginRewritesTheListByPosition) {
  RelayHarness relay;
  RawPeer first = RawPeer::Connect(relay.Port());
  first.ReadLine();
  // The greeting goes out before the registry takes the connection in.
  ASSERT_TRUE(UsersBecome(relay, {"Logging In"}));
  RawPeer bob = relay.Login("bob");
  EXPECT_TRUE(UsersBecome(relay, {"Logging In", "bob"}));
  EXPECT_EQ(relay.relay.ClientNames(), (Lines{"Logging In", "bob"}));
}

TEST(Registry, LeavingFromTheMiddleMovesTheRestUp) {
  RelayHarness relay;
  RawPeer a = relay.Login("a");
  RawPeer b = relay.Login("b");
  RawPeer c = relay.Login("c");
  b.Close();
  EXPECT_TRUE(UsersBecome(relay, {"a", "c"}));
  EXPECT_EQ(relay.relay.ClientNames(), (Lines{"a", "c"}));
}

TEST(Registry, SameNameTwiceLeavesOneItem) {
  RelayHarness relay;
  RawPeer first = relay.Login("sam");
  RawPeer second = relay.Login("sam");
  EXPECT_TRUE(UsersBecome(relay, {"sam", "sam"}));
  first.Close();
  EXPECT_TRUE(UsersBecome(relay, {"sam"}));
}

TEST(Registry, LeaveDeletesTheFirstItemMatchingIgnoringCase) {
  RelayHarness relay;
  RawPeer upper = relay.Login("Bob");
  RawPeer lower = relay.Login("bob");
  lower.Close();
  // The first item matching "bob" is "Bob"'s: the survivor shows the other
  // spelling until the next login rewrites the list.
  EXPECT_TRUE(UsersBecome(relay, {"bob"}));
  EXPECT_EQ(relay.relay.ClientNames(), (Lines{"Bob"}));
  RawPeer carol = relay.Login("carol");
  EXPECT_TRUE(UsersBecome(relay, {"Bob", "carol"}));
}

TEST(Registry, LetterCaseFollowsTheLocalesCharacterSet) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_TRUE(SameTextIgnoringCase("\xC3\x84rger", "\xC3\xA4RGER"));  // Ärger, äRGER
  EXPECT_FALSE(SameTextIgnoringCase("\xC3\x84", "\xC3\xA5"));
  EXPECT_FALSE(SameTextIgnoringCase("ab", "abc"));
  EXPECT_TRUE(SameTextIgnoringCase("\xFF\xFE", "\xFF\xFE"));  // not UTF-8: byte by byte
  EXPECT_FALSE(SameTextIgnoringCase("\xFF", "\xFE"));
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace nb::test
