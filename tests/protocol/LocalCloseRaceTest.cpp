// A local close racing a blocked read, many times: the read must end with a
// failure and never touch a released socket or buffer. Meant for the
// ThreadSanitizer and AddressSanitizer builds.

#include <gtest/gtest.h>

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

TEST(LocalCloseRace, WritesRacingACloseFailCleanly) {
  test::LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  for (int round = 0; round < 200; ++round) {
    client.Connect();
    test::RawPeer far = listener.Accept();
    std::thread writer([&] {
      try {
        for (;;) client.WriteLn("line");
      } catch (const NetError&) {
      }
    });
    client.Disconnect();
    writer.join();
  }
}

}  // namespace
}  // namespace nb
