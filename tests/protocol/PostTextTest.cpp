// What a post's lines become on their way through the relay, and when a post
// is too long to get there.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/Errors.h"
#include "protocol/FakeDoubleByteCodePage.h"
#include "protocol/PostText.h"
#include "protocol/TIdTCPConnection.h"
#include "protocol/TextFunctions.h"

namespace nb {
namespace {

using Lines = std::vector<std::string>;

// The longest text a reader takes as one line: its CR counts too.
constexpr std::size_t kMaxText = TIdTCPConnection::kDefaultMaxLineLength - 1;

// The lines a raw client reads when the relay relays line from sender: the
// relay line, written with WriteLn, read up to each CR LF. None when the
// relay drops the line.
Lines Received(std::string_view sender, std::string_view line,
               const CodePage& codePage = SystemCodePage()) {
  if (line.empty()) return {};
  std::string wire = std::string(sender) + ": " + Trim(MessageText(line, codePage)) + "\r\n";
  Lines lines;
  for (std::size_t at = 0, end; (end = wire.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(wire.substr(at, end - at));
  }
  return lines;
}

TEST(PostText, TypedLinesReachEveryoneAsTyped) {
  struct Row {
    const char* what;
    Lines typed;
    std::string posted;  // the protocol line
    Lines received;      // by every client, the poster's own included
  };
  const Row rows[] = {
      {"blank", {"hello world"}, "hello world", {"vm: hello world"}},
      {"double quotes",
       {R"(he said "hi" to me)"},
       R"(he said "hi" to me)",
       {R"(vm: he said "hi" to me)"}},
      {"quoted as a whole", {R"("hi")"}, R"("hi")", {R"(vm: "hi")"}},
      {"comma and blank", {"hello, world"}, R"("hello, world")", {"vm: hello, world"}},
      {"comma alone", {","}, R"(",")", {"vm: ,"}},
      {"thousands separator", {"5,000 EUR"}, R"("5,000 EUR")", {"vm: 5,000 EUR"}},
      {"two lines, a comma in one", {"a", "b, c"}, R"(a,"b, c")", {"vm: a", "b, c"}},
      {"empty line in the middle",
       {"first", "", "third"},
       "first,,third",
       {"vm: first", "", "third"}},
      {"blanks around an inner line",
       {"a", "  indented  ", "b"},
       R"(a,"  indented  ",b)",
       {"vm: a", "  indented  ", "b"}},
      // The relay trims the message as a whole: its first and last lines
      // lose their outer blanks.
      {"blanks around one line", {"  hi  "}, "  hi  ", {"vm: hi"}},
      {"nothing typed", {}, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string posted = PostLine(row.typed);
    EXPECT_EQ(posted, row.posted);
    EXPECT_EQ(Received("vm", posted), row.received);
  }
}

// In a double-byte code page a trail byte that has a comma's value is no
// comma: the line goes out as typed, and the relay leaves it so.
TEST(PostText, ACommaOnATrailByteIsNoComma) {
  const test::FakeDoubleByteCodePage page;
  const Lines typed{"\x81, b"};
  const std::string posted = PostLine(typed, page);
  EXPECT_EQ(posted, typed.front());
  EXPECT_EQ(Received("vm", posted, page), Lines{"vm: \x81, b"});
}

TEST(PostText, OverflowIsTheLongestLineOnTheWayPastTheLimit) {
  const std::size_t fits = kMaxText - std::string_view("vm: ").size();
  struct Row {
    const char* what;
    std::string sender;
    Lines typed;
    std::size_t excess;
  };
  const Row rows[] = {
      {"exactly fits", "vm", {std::string(fits, 'x')}, 0},
      {"one byte over", "vm", {std::string(fits + 1, 'x')}, 1},
      // The relay could not read it, and its relay line would be longer still.
      {"17,000 bytes", "vm", {std::string(17000, 'x')}, 17000 + 4 - kMaxText},
      // The relay's line is trimmed and fits, but the relay cannot read the post.
      {"trailing blanks",
       "vm",
       {std::string(16000, 'x') + std::string(1000, ' ')},
       17000 - kMaxText},
      {"a long name", std::string(kMaxText - 3, 'n'), {"hi"}, 1},
      {"empty", std::string(17000, 'n'), {}, 0},  // the relay sends nothing
      // Short lines, each relayed on its own, but 17 * 1000 + 16 commas to read.
      {"many lines", "vm", Lines(17, std::string(1000, 'x')), 17 * 1000 + 16 - kMaxText},
      // The first line of a decoded message carries the name.
      {"first of two lines", "vm", {std::string(fits + 1, 'x'), "b"}, 1},
      // Each double quote of an 8192-byte line goes out as two, and the line
      // between quotes because of its comma; the relay's line is 8196 bytes.
      {"quoting", "vm", {"," + std::string(8191, '"')}, 1 + 2 * 8191 + 2 - kMaxText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PostOverflow(row.sender, PostLine(row.typed)), row.excess);
  }
}

TEST(PostText, APostThatDoesNotFitFailsWithItsOverflowInWords) {
  const std::size_t fits = kMaxText - std::string_view("vm: ").size();
  EXPECT_NO_THROW(CheckPostFits("vm", std::string(fits, 'x')));
  struct Row {
    std::size_t length;
    std::string text;
  };
  const Row rows[] = {
      {fits + 1, "This message is 1 byte too long to send. Shorten it and post it again."},
      {fits + 617, "This message is 617 bytes too long to send. Shorten it and post it again."},
  };
  for (const Row& row : rows) {
    try {
      CheckPostFits("vm", std::string(row.length, 'x'));
      ADD_FAILURE() << "fits: " << row.length;
    } catch (const NetError&) {
      ADD_FAILURE() << "taken for a failed connection";
    } catch (const MessageTooLongError& failure) {
      EXPECT_EQ(failure.what(), row.text);
      EXPECT_EQ(failure.Excess(), row.length - fits);
    }
  }
}

}  // namespace
}  // namespace nb
