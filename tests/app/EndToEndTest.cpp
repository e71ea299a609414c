// As users would: one window runs the relay, a second window and a line
// client chat through it, then leave; the relay's list and view follow.

#include "WindowFixture.h"
#include "app/toolkit/WireText.h"
#include "protocol/TIdTCPClient.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

TEST_F(WindowFixture, TwoClientsChatThroughARelayWindow) {
  Press(window->BtnServer, OkOnPort("0"));
  const QString port = QString::number(ServerPort());
  const QString host = FromWire(TIdTCPClient::LocalName());

  // A second window, on the same machine, as a client of the first.
  auto client = std::make_unique<TFrmNBMain>();
  auto* clientDialog = new TFrmAddr(client.get());
  client->show();
  Press(client->BtnClient, OkAt("127.0.0.1", port));
  ASSERT_TRUE(client->IdTCPClient1.Connected());
  // Registered only after its greeting went out: wait, so the list's order is known.
  ASSERT_TRUE(Eventually([&] { return window->LbUser->Count() == 1; }));

  RawPeer carol = RawPeer::Connect(ServerPort());
  carol.Send("carol\r\n");
  ASSERT_TRUE(Eventually([&] {
    return window->LbUser->Count() == 2 && window->LbUser->Item(0) == host &&
           window->LbUser->Item(1) == "carol";
  }));

  QTest::keyClicks(client->MsgInput, "hi carol");
  QTest::keyClick(client->MsgInput, Qt::Key_Return);
  const std::string hi = TIdTCPClient::LocalName() + ": hi carol\r\n";
  for (std::string line; (line = carol.ReadLine()) != hi;) ASSERT_FALSE(line.empty());
  carol.Send("hello,you\r\n");

  auto shown = [](TFrmNBMain& w, const QString& line) { return ViewHas(w, line); };
  EXPECT_TRUE(shown(*client, host + ": hi carol"));
  EXPECT_TRUE(shown(*client, "carol: hello"));  // a line client's comma splits, as ever
  EXPECT_TRUE(shown(*client, "you"));
  EXPECT_TRUE(shown(*window, host + ": hi carol"));
  EXPECT_TRUE(shown(*window, "carol: hello"));

  Press(client->BtnClient, Ok());  // the client window leaves
  EXPECT_FALSE(client->IdTCPClient1.Connected());
  const std::string left = "System: " + TIdTCPClient::LocalName() + " has left the Gabworks.\r\n";
  for (std::string line; (line = carol.ReadLine()) != left;) ASSERT_FALSE(line.empty());
  EXPECT_TRUE(Eventually([&] { return window->LbUser->Count() == 1; }));
  carol.Close();
  EXPECT_TRUE(Eventually([&] { return window->LbUser->Count() == 0; }));
  EXPECT_TRUE(shown(*window, "System: carol has left the Gabworks."));
  EXPECT_TRUE(script.errors.isEmpty());

  delete clientDialog;
  client.reset();
}

}  // namespace
}  // namespace nb::test
