// Closing the window while its receive thread runs, many times: the reader
// must never touch the window or the client component after they are gone.
// Meant for the AddressSanitizer build as much as for the plain one.

#include <thread>

#include "WindowFixture.h"
#include "support/LoopbackListener.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

TEST(ReaderExit, ClosingTheWindowWhileItsReaderRuns) {
  LoopbackListener server;
  for (int round = 0; round < 25; ++round) {
    ModalScript script;
    auto window = std::make_unique<TFrmNBMain>();
    auto* dialog = new TFrmAddr(window.get());
    window->show();
    script.Answer(OkAt("127.0.0.1", QString::number(server.Port())));
    QTest::mouseClick(window->BtnClient, Qt::LeftButton);
    ASSERT_TRUE(window->IdTCPClient1.Connected()) << "round " << round;
    RawPeer far = server.Accept();
    // A steady stream, so the reader is somewhere in a pause, a read or a
    // hand-over to the UI thread when the window goes.
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += "line " + std::to_string(i) + "\r\n";
    far.Send(burst);
    if (round % 2 == 1) {
      Eventually([&] { return !window->MsgView->Text().isEmpty(); });
    }
    delete dialog;
    window.reset();
    EXPECT_TRUE(far.WaitClosed()) << "round " << round;
    EXPECT_EQ(script.errors.size(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace nb::test
