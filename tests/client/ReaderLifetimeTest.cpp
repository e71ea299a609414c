// The reader's lifetime around reconnects, the window's close and failing
// connects: never two readers on one connection, never a reader left behind,
// never a deadlock with the UI thread that waits for it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>

#include "ClientHarness.h"
#include "protocol/Errors.h"
#include "support/WaitFor.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;

using ReaderLifetime = ClientHarness;

TEST_F(ReaderLifetime, ReconnectAtOnceLeavesOneReaderThatShowsEveryLineOnce) {
  RawPeer first = Connect();
  first.Send("first\r\n");
  ASSERT_TRUE(Shown(1));
  client.Disconnect();  // the old reader is still in its pause or read
  RawPeer second = Connect();
  EXPECT_EQ(chat.Readers(), 1);

  Texts expected{"first"};
  std::string burst;
  for (int i = 1; i <= 12; ++i) {
    expected.push_back("line " + std::to_string(i));
    burst += expected.back() + "\r\n";
  }
  second.Send(burst);
  ASSERT_TRUE(Shown(expected.size()));
  EXPECT_EQ(view.texts, expected);
}

TEST_F(ReaderLifetime, StoppingWhileTheReaderWaitsInSynchronizeEndsIt) {
  struct Row {
    const char* how;
    bool windowGoes;  // the window detaches its view before it stops the reader
    Texts shown;
  };
  const Row rows[] = {
      {"disconnect", false, {"handed over"}},  // read before the disconnect, so still shown
      {"window closes", true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    RecordingView window;
    ChatClient owner(client, window, queue);
    client.OnConnected = [&] { owner.IdTCPClient1Connected(); };
    std::atomic<bool> woken{false};
    queue.SetWaker([&] { woken = true; });

    owner.Connect();
    RawPeer far = listener.Accept();
    far.Send("handed over\r\n");
    // The reader now waits in Synchronize, and nothing runs the queue yet.
    ASSERT_TRUE(WaitFor([&] { return woken.load(); }));
    if (row.windowGoes) owner.DetachView();
    owner.StopReaders();
    EXPECT_EQ(owner.Readers(), 0);
    EXPECT_EQ(window.texts, row.shown);
    EXPECT_EQ(window.lost, Texts{});  // the user's own stop is no loss
    queue.SetWaker({});
  }
}

TEST_F(ReaderLifetime, FailingConnectedHandlerLeavesNoReader) {
  // Not connected, so the login line cannot be written.
  try {
    chat.IdTCPClient1Connected();
    ADD_FAILURE() << "no failure";
  } catch (const NotConnectedError& e) {
    EXPECT_STREQ(e.what(), "Not Connected");
  }
  EXPECT_EQ(chat.Readers(), 0);

  // Through Connect: the connection is gone by the time the handler writes.
  client.OnConnected = [this] {
    client.Disconnect();
    chat.IdTCPClient1Connected();
  };
  EXPECT_THROW(chat.Connect(), NotConnectedError);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(chat.Readers(), 0);
  EXPECT_TRUE(listener.Accept().WaitClosed());
}

// The reader sees the server's close a moment after it happens; a connect
// pressed in that moment either meets "Already connected." or waits for the
// old reader, never runs beside it.
TEST_F(ReaderLifetime, ReconnectingAsTheServerClosesNeverLeavesTwoReaders) {
  for (int round = 0; round < 20; ++round) {
    RawPeer far = Connect();
    far.Close();
    for (;;) {
      try {
        chat.Connect();
        break;
      } catch (const AlreadyConnectedError&) {
        // The close is not seen yet: pressed again, as a user would.
      }
    }
    ASSERT_EQ(chat.Readers(), 1) << "round " << round;
    RawPeer next = listener.Accept();
    ASSERT_EQ(next.ReadLine(), TIdTCPClient::LocalName() + "\r\n");
    chat.StopReaders();
  }
}

TEST_F(ReaderLifetime, AWaitThatGivesUpConnectsNothing) {
  const bool connected = chat.Connect(kNoTimeLimit, [](ConnectAttempt& attempt) {
    attempt.Wait();  // connected by now, and given up all the same
    return false;
  });
  EXPECT_FALSE(connected);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(chat.Readers(), 0);
  EXPECT_TRUE(listener.Accept().WaitClosed());
}

// For the sanitizers: every way a reader can end, at random moments of its
// pause, read or hand-over.
TEST_F(ReaderLifetime, StoppingAtRandomMomentsAlwaysEndsTheReader) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 40; ++round) {
    RawPeer far = Connect();
    far.Send("a\r\nb, c\r\nd\r\n");
    // A random span, which is the point here; sometimes running the queue,
    // sometimes leaving the reader waiting in Synchronize.
    const auto span = std::chrono::milliseconds(static_cast<int>(random() % 100));
    if (random() % 2 == 0) {
      queue.WaitWhileRunning([] { return false; }, span);
    } else {
      WaitFor([] { return false; }, span);
    }
    switch (random() % 4) {
      case 0:
        chat.StopReaders();
        break;
      case 1:
        client.Disconnect();
        break;
      case 2:
        far.Close();
        break;
      default:
        far.Reset();
        break;
    }
    ASSERT_TRUE(chat.WaitForReaders(5s)) << "round " << round;
    ASSERT_EQ(chat.Readers(), 0);
    client.Disconnect();  // a reset leaves the client connected, as the user finds it
  }
}

}  // namespace
}  // namespace nb::test
