// A local close racing a blocked read or a stream of writes, many times: the
// read or write must end with one of the failures a local close gives, and
// never touch a released socket or buffer (which the ThreadSanitizer and
// AddressSanitizer builds would see).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "protocol/Errors.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"

namespace nb {
namespace {

TEST(LocalCloseRace, DisconnectDuringBlockedReadEndsTheRead) {
  test::LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  for (int round = 0; round < 300; ++round) {
    client.Connect();
    test::RawPeer far = listener.Accept();
    far.Send("before\r\npartial");
    std::thread reader([&] {
      // The default timeout waits without limit; only the close can end it.
      try {
        for (;;) client.ReadLn();
      } catch (const NetError&) {
      }
    });
    if (round % 3 == 1) std::this_thread::yield();
    if (round % 2 == 0) {
      client.Disconnect();
    } else {
      client.Close();
    }
    reader.join();
    EXPECT_FALSE(client.Connected());
    client.Disconnect();
  }
}

// Where the close finds the writer decides which of the three failures it
// meets, each with its own text: between two writes, no connection any more;
// at the start of one, a closed connection; inside one, a socket closed under
// it. A reset, a timeout or a write that goes on would be a fault.
std::string WriteFailure(TIdTCPClient& client) {
  try {
    for (;;) client.WriteLn("line");
  } catch (const NotConnectedError& e) {
    return std::string("NotConnectedError: ") + e.what();
  } catch (const ConnectionClosedError& e) {
    return std::string("ConnectionClosedError: ") + e.what();
  } catch (const ClosedSocketError& e) {
    return std::string("ClosedSocketError: ") + e.what();
  } catch (const NetError& e) {
    return std::string("another NetError: ") + e.what();
  }
}

TEST(LocalCloseRace, WritesRacingACloseFailCleanly) {
  const std::set<std::string> expected = {
      "NotConnectedError: Not Connected",
      "ConnectionClosedError: Connection Closed Gracefully.",
      "ClosedSocketError: Disconnected.",
  };
  test::LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    client.Connect();
    test::RawPeer far = listener.Accept();
    std::string failure;
    std::thread writer([&] { failure = WriteFailure(client); });
    client.Disconnect();
    writer.join();
    EXPECT_TRUE(expected.contains(failure)) << failure;
    EXPECT_FALSE(client.Connected());
  }
}

}  // namespace
}  // namespace nb
