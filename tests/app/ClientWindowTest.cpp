// A client window against a scripted server: a burst is in the view at once.

#include <string>

#include "WindowFixture.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

class ClientWindow : public WindowFixture {
 protected:
  // The window as a client of the scripted server, its login line read.
  RawPeer ConnectClient() {
    Press(window->BtnClient, OkAt("127.0.0.1", QString::number(listener.Port())));
    RawPeer far = listener.Accept();
    EXPECT_EQ(far.ReadLine(), TIdTCPClient::LocalName() + "\r\n");
    return far;
  }

  LoopbackListener listener;
};

TEST_F(ClientWindow, AThousandLinesSentAtOnceAreAllInTheViewWithinASecond) {
  RawPeer far = ConnectClient();
  std::string burst;
  QString expected;
  for (int i = 1; i <= 1000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 0) {
      // A comma list shows as its items, one per line, then an empty line.
      burst += "n" + n + ": a, b\r\n";
      expected += QString::fromStdString("n" + n + ":\r\na\r\nb\r\n\r\n");
    } else {
      burst += "line " + n + "\r\n";
      expected += QString::fromStdString("line " + n + "\r\n");
    }
  }
  far.Send(burst);
  EXPECT_TRUE(Eventually([&] { return window->MsgView->Text() == expected; }, 1000));
}

}  // namespace
}  // namespace nb::test
