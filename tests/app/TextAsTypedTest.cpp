// Text arrives as it was typed: a window posts through natterbox-relay while
// a second window and a line client watch, and a post too long for the
// relay or its readers is refused without costing anybody the connection.

#include <QTest>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "app/toolkit/WireText.h"
#include "protocol/TIdTCPClient.h"
#include "support/ChildProcess.h"
#include "support/ListeningPort.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

const std::string kRelay = NB_RELAY_PATH;

class TextAsTyped : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    other = std::make_unique<TFrmNBMain>();
    otherDialog = new TFrmAddr(other.get());
    other->show();
  }
  void TearDown() override {
    delete otherDialog;
    other.reset();
    WindowFixture::TearDown();
  }

  // The window's rows are those the view holds before its empty last line.
  static bool ViewEndsWith(TFrmNBMain& w, const QStringList& rows) {
    return Eventually([&] { return w.MsgView->Text().endsWith(rows.join("\r\n") + "\r\n"); });
  }
  // The next lines the peer gets from the one that starts with first on.
  static std::vector<std::string> ReadFrom(RawPeer& peer, const std::string& first,
                                           std::size_t count) {
    std::vector<std::string> lines;
    for (std::string line; (line = peer.ReadLine()) != first;) {
      if (line.empty()) return lines;
    }
    lines.push_back(first);
    while (lines.size() < count) lines.push_back(peer.ReadLine());
    return lines;
  }

  std::unique_ptr<TFrmNBMain> other;
  TFrmAddr* otherDialog = nullptr;
  const std::string host = TIdTCPClient::LocalName();
};

TEST_F(TextAsTyped, EveryoneGetsWhatWasTypedLineForLine) {
  ChildProcess::Options quiet;  // standard error tells the port
  quiet.input = ChildProcess::Stream::kNull;
  quiet.output = ChildProcess::Stream::kNull;
  ChildProcess relay({kRelay, "--port", "0", "--no-announce"}, quiet);
  const int port = ReadListeningPort(relay);
  ASSERT_GT(port, 0);
  RawPeer carol = RawPeer::Connect(port);
  carol.Send("carol\r\n");
  ASSERT_EQ(ReadFrom(carol, "Welcome to the Natterbox.\r\n", 1).size(), 1u);
  // Each window logged in, and announced to the others, before the next
  // one comes and before the first post: a post overtakes a login that the
  // relay has not read yet.
  const std::string joined = "System: " + host + " has just logged in.\r\n";
  for (TFrmNBMain* w : {window.get(), other.get()}) {
    Press(w->BtnClient, OkAt("127.0.0.1", QString::number(port)));
    ASSERT_TRUE(w->IdTCPClient1.Connected());
    ASSERT_TRUE(ViewHas(*w, "Welcome to the Natterbox."));
    ASSERT_EQ(ReadFrom(carol, joined, 1).size(), 1u);
  }
  ASSERT_TRUE(
      Eventually([&] { return window->MsgView->Text().count("has just logged in.") == 2; }));

  std::string sentence;
  while (sentence.size() < 480) {
    sentence += "see https://example.org/docs/page?id=5,000&lang=en for the details, then ";
  }
  sentence.resize(480);
  struct Row {
    QString typed;  // a line break where the user broke the line
  };
  const Row rows[] = {
      {"hello world"},      {"he said \"hi\" to me"},
      {"hello, world"},     {"5,000 EUR"},
      {FromWire(sentence)}, {"first line\nsecond, \"quoted\" line\n\nafter an empty line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToWire(row.typed));
    const QStringList typed = row.typed.split('\n');
    QStringList shown = typed;
    shown.first().prepend(FromWire(host) + ": ");
    std::vector<std::string> wire;
    for (const QString& line : shown) wire.push_back(ToWire(line) + "\r\n");

    window->MsgInput->setPlainText(row.typed);
    QTest::keyClick(window->MsgInput, Qt::Key_Return);
    ASSERT_TRUE(window->MsgInput->Text().isEmpty());

    EXPECT_EQ(ReadFrom(carol, wire.front(), wire.size()), wire);
    EXPECT_TRUE(ViewEndsWith(*other, shown)) << ToWire(other->MsgView->Text().right(200));
    EXPECT_TRUE(ViewEndsWith(*window, shown)) << ToWire(window->MsgView->Text().right(200));
  }
  EXPECT_TRUE(script.errors.isEmpty());
}

// 17,000 characters: the relay would disconnect a poster whose line it
// cannot read, and its readers could not read the line it would make.
TEST_F(TextAsTyped, APostTooLongIsNotSentAndDisconnectsNobody) {
  const QString paste(17000, u'x');
  auto tooLong = [](std::size_t by) {
    return QString("This message is %1 bytes too long to send. Shorten it and post it again.")
        .arg(by);
  };

  // The operator, with a window client of its relay.
  Press(window->BtnServer, OkOnPort("0"));
  Press(other->BtnClient, OkAt("127.0.0.1", QString::number(ServerPort())));
  ASSERT_TRUE(other->IdTCPClient1.Connected());
  window->MsgInput->setPlainText(paste);
  QTest::keyClick(window->MsgInput, Qt::Key_Return);
  // "System: " and the text, less the 16,383 bytes a line may hold.
  EXPECT_EQ(script.errors, QStringList{tooLong(8 + 17000 - 16383)});
  EXPECT_EQ(window->MsgInput->Text(), paste);

  // The client, posting through the same relay.
  other->MsgInput->setPlainText(paste);
  QTest::keyClick(other->MsgInput, Qt::Key_Return);
  EXPECT_EQ(script.errors.size(), 2);
  EXPECT_EQ(script.errors.value(1), tooLong(host.size() + 2 + 17000 - 16383));
  EXPECT_EQ(other->MsgInput->Text(), paste);

  // Both still post, and the client still reads.
  other->MsgInput->setPlainText("still here");
  QTest::keyClick(other->MsgInput, Qt::Key_Return);
  window->MsgInput->setPlainText("so am I");
  QTest::keyClick(window->MsgInput, Qt::Key_Return);
  EXPECT_TRUE(ViewHas(*other, FromWire(host) + ": still here"));
  EXPECT_TRUE(ViewHas(*other, "System: so am I"));
  EXPECT_TRUE(other->IdTCPClient1.Connected());
  EXPECT_EQ(window->LbUser->Count(), 1);
  EXPECT_EQ(script.errors.size(), 2);
}

}  // namespace
}  // namespace nb::test
