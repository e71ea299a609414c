// What the reader shows of the lines a scripted server sends, and how it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ClientHarness.h"
#include "client/TReceiveThread.h"
#include "protocol/Errors.h"
#include "support/ErrorReports.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;

using ReceiveThread = ClientHarness;

TEST_F(ReceiveThread, LogsInThenShowsGreetingJoinNoticeAndWelcomeInOrder) {
  chat.Connect();
  RawPeer far = listener.Accept();
  far.Send("Natterbx connection established...\r\n");  // before the server reads anything
  const std::string name = TIdTCPClient::LocalName();
  EXPECT_EQ(far.ReadLine(), name + "\r\n");
  far.Send("System: " + name + " has just logged in.\r\nWelcome to the Natterbox.\r\n");
  ASSERT_TRUE(Shown(3));
  EXPECT_EQ(view.texts,
            (Texts{"Natterbx connection established...", "System: " + name + " has just logged in.",
                   "Welcome to the Natterbox."}));
  EXPECT_EQ(chat.Readers(), 1);
}

TEST_F(ReceiveThread, ShowsEachLineAsItCame) {
  struct Row {
    std::string bytes;
    Texts shown;
  };
  const Row rows[] = {
      {"Bob: hello world\r\n", {"Bob: hello world"}},
      // The relay has decoded whatever it was going to: commas, blanks and
      // quotes are the text's own.
      {"System: x, y\r\n", {"System: x, y"}},
      {"Bob: \"a, b\",c\r\n", {"Bob: \"a, b\",c"}},
      // A message typed with an empty line in it; a lone LF ends a line too.
      {"Bob: a\r\n\r\nb\n", {"Bob: a", "", "b"}},
  };
  RawPeer far = Connect();
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    view.texts.clear();
    far.Send(row.bytes + "--\r\n");
    ASSERT_TRUE(queue.WaitWhileRunning(
        [&] { return !view.texts.empty() && view.texts.back() == "--"; }, 5s));
    view.texts.pop_back();
    EXPECT_EQ(view.texts, row.shown);
  }
}

TEST_F(ReceiveThread, LinesArrivingAtOnceAreShownTogetherUpToTheLimitOfAHandOver) {
  constexpr std::size_t kMax = TReceiveThread::kMaxBatchTexts;
  struct Row {
    std::size_t lines;
    std::vector<std::size_t> handOvers;
  };
  const Row rows[] = {
      {10, {10}},
      // Hand-overs one right after the other, without a pause between.
      {2 * kMax + 1, {kMax, kMax, 1}},
  };
  RawPeer far = Connect();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    view.texts.clear();
    view.batches.clear();
    Texts sent;
    std::string burst;
    for (std::size_t i = 1; i <= row.lines; ++i) {
      sent.push_back("line " + std::to_string(i));
      burst += sent.back() + "\r\n";
    }
    far.Send(burst);
    ASSERT_TRUE(Shown(row.lines));
    EXPECT_EQ(view.texts, sent);
    EXPECT_EQ(view.batches, row.handOvers);
  }
}

TEST_F(ReceiveThread, TakesLinesUpToTheLongestARelaySendsWhole) {
  constexpr std::size_t kField = TIdTCPConnection::kDefaultMaxLineLength;
  struct Row {
    const char* what;
    std::string line;
    std::string ending;
  };
  const Row rows[] = {
      // Over the connection's own limit, which the reader used to stop at.
      {"a post of 16,382 bytes with its sender", "carol: " + std::string(kField - 2, 'x'), "\r\n"},
      // A name and a post that a raw client ended with a lone LF, each as
      // long as the relay reads.
      {"the longest relay line", std::string(kField, 'n') + ": " + std::string(kField, 'x'),
       "\r\n"},
      {"the reader's limit with a lone LF",
       std::string(static_cast<std::size_t>(TReceiveThread::kMaxLineLength), 'x'), "\n"},
  };
  RawPeer far = Connect();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    view.texts.clear();
    far.Send(row.line + row.ending + "--\r\n");
    ASSERT_TRUE(queue.WaitWhileRunning(
        [&] { return !view.texts.empty() && view.texts.back() == "--"; }, 5s));
    EXPECT_EQ(view.texts, (Texts{row.line, "--"}));
  }
  EXPECT_TRUE(view.lost.empty());
  EXPECT_TRUE(client.Connected());
}

TEST_F(ReceiveThread, EndsWhenTheConnectionEndsAndReportsOnlyALoss) {
  const std::string reset = "Socket Error # 10054\r\nConnection reset by peer.";
  struct Row {
    const char* how;
    std::function<void(RawPeer&)> end;
    Texts lost;
    bool connectedAfter;  // the connection the reader leaves behind
    Texts failures;       // reported to the error handler: "where: what"
  };
  const Row rows[] = {
      {"server closes",
       [](RawPeer& far) { far.Close(); },
       {"Connection Closed Gracefully."},
       false,
       {}},
      {"server closes after an incomplete line",
       [](RawPeer& far) {
         far.Send("incomplete");
         far.Close();
       },
       {"Connection Closed Gracefully."},
       false,
       {}},
      // A reset leaves the socket open; the loss closes it, as a disconnect would.
      {"server resets", [](RawPeer& far) { far.Reset(); }, {reset}, false, {}},
      {"user disconnects", [this](RawPeer&) { chat.Disconnect(); }, {}, false, {}},
      // Nothing sensible can be read after a line too long: the connection
      // is given up as lost. The reader's limit counts the CR.
      {"line too long",
       [](RawPeer& far) { far.Send(std::string(TReceiveThread::kMaxLineLength, 'x') + "\r\n"); },
       {"Max line length exceeded."},
       false,
       {}},
      // The reader ends while the connection stays up.
      {"view fails",
       [this](RawPeer& far) {
         view.failOn = "boom";
         far.Send("boom\r\n");
       },
       {},
       true,
       {"TThread body: view failed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    CapturedErrorReports reports;
    view.texts.clear();
    view.lost.clear();
    view.failOn.clear();
    RawPeer far = Connect();
    far.Send("before\r\n");
    ASSERT_TRUE(Shown(1));
    row.end(far);
    EXPECT_TRUE(chat.WaitForReaders(5s));
    EXPECT_EQ(view.texts, Texts{"before"});
    EXPECT_EQ(view.lost, row.lost);
    EXPECT_EQ(client.Connected(), row.connectedAfter);
    Texts failures;
    for (const ErrorReport& report : reports.Reports()) {
      failures.push_back(report.where + ": " + report.what);
    }
    EXPECT_EQ(failures, row.failures);
    client.Disconnect();
  }
}

}  // namespace
}  // namespace nb::test
