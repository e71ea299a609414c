// natterbox-relay whose standard output nobody reads: the chat goes on, a
// signal still stops it, and standard output holds the conversation in order
// up to where it stuck, with the entries that never got there counted on
// standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "RelayChild.h"
#include "support/ChildProcess.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

RawPeer Login(int port, const std::string& name) {
  RawPeer peer = RawPeer::Connect(port);
  peer.ReadLine();  // the greeting
  peer.Send(name + "\r\n");
  peer.ReadLine();  // its own join notice
  EXPECT_EQ(peer.ReadLine(), "Welcome to the Natterbox.\r\n");
  return peer;
}

// 250 bytes of plain text: the entry and the relay line are "a: " and it.
std::string Message(int i) {
  std::string text = "m" + std::to_string(i) + " ";
  text.resize(250, 'x');
  return text;
}

// a sends lines [0, count) in rounds that the sockets hold, and every reader
// (a among them) must receive each.
void Chat(RawPeer& a, const std::vector<RawPeer*>& readers, int count) {
  constexpr int kRound = 100;
  for (int first = 0; first < count; first += kRound) {
    std::string lines;
    for (int i = first; i < first + kRound; ++i) lines += Message(i) + "\r\n";
    a.Send(lines);
    for (int i = first; i < first + kRound; ++i) {
      for (RawPeer* reader : readers) ASSERT_EQ(reader->ReadLine(), "a: " + Message(i) + "\r\n");
    }
  }
}

TEST(RelayOutput, UnreadStandardOutputStopsNeitherTheChatNorTheRelay) {
  // 5 MB of entries: more than the pipe, the relay's output buffer and its
  // view queue hold together, so a relay that waited for standard output
  // would stop relaying.
  constexpr int kLines = 20000;
  ChildProcess relay({kRelay, "--port", "0", "--no-announce"});
  const int port = StartRelay(relay);
  ASSERT_GT(port, 0);
  RawPeer a = Login(port, "a");
  RawPeer b = Login(port, "b");
  ASSERT_EQ(a.ReadLine(), "System: b has just logged in.\r\n");
  ASSERT_NO_FATAL_FAILURE(Chat(a, {&a, &b}, kLines));

  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(std::chrono::seconds(6)), 0);

  // What got through is the start of the conversation, byte for byte.
  std::string conversation = "System: a has just logged in.\r\nSystem: b has just logged in.\r\n";
  for (int i = 0; i < kLines; ++i) conversation += "a: " + Message(i) + "\r\n";
  const std::string shown = relay.ReadAllOutput();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(conversation.compare(0, shown.size(), shown), 0);

  // Every entry that did not get there whole is counted, in one line; the
  // stop's two leave notices are entries too.
  const std::string note = relay.ReadErrorLine();
  const std::string head = "natterbox-relay: ";
  const std::string tail = " conversation entries dropped: standard output did not keep up\n";
  ASSERT_TRUE(note.size() > head.size() + tail.size() && note.rfind(head, 0) == 0 &&
              note.compare(note.size() - tail.size(), tail.size(), tail) == 0)
      << note;
  const long dropped = std::stol(note.substr(head.size()));
  const long whole = std::count(shown.begin(), shown.end(), '\n');
  EXPECT_EQ(whole + dropped, kLines + 4);
  EXPECT_EQ(relay.ReadErrorLine(), "");
}

// A stop that takes long must give way to a second signal. With standard
// output stuck a stop takes long by design: it gives the entries still
// buffered a second to get out. The client sees its connection closed as the
// stop begins, well inside that second, so the signal sent then is a second
// one during the stop rather than one that merges with the first.
TEST(RelayOutput, ASecondSignalDuringTheStopEndsItAtOnceWithOne) {
  ChildProcess relay({kRelay, "--port", "0", "--no-announce"});
  const int port = StartRelay(relay);
  ASSERT_GT(port, 0);
  RawPeer a = Login(port, "a");
  ASSERT_NO_FATAL_FAILURE(Chat(a, {&a}, 2000));  // 500 KB: far more than the pipe holds

  relay.Signal(SIGTERM);
  ASSERT_TRUE(a.WaitClosed());
  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(std::chrono::seconds(5)), 1);
}

}  // namespace
}  // namespace nb::test
