// HTTP request heads as a browser, a broken client or a hostile one sends
// them: where a head ends, what is refused with which status, and that the
// outcome is the same however the bytes are cut between receives.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "protocol/HttpRequestHead.h"
#include "protocol/InputBuffer.h"

namespace nb {

using Progress = HttpRequestHead::Progress;

// The array is indexed by the progress value, so it relies on the enum order NeedMore, Complete,
// Bad; gtest prints failing outcomes through this.
std::ostream& operator<<(std::ostream& out, const HttpRequestHead::Outcome& outcome) {
  const char* names[] = {"NeedMore", "Complete", "Bad"};
  return out << names[static_cast<int>(outcome.progress)] << " used " << outcome.used << " status "
             << outcome.status;
}

namespace {

constexpr std::size_t kMax = HttpRequestHead::kMaxHeadBytes;

// A request for / with a filler field that makes the head size bytes long.
std::string HeadOfSize(std::size_t size) {
  const std::string start = "GET / HTTP/1.1\r\nHost: a\r\nX: ";
  // The start is 28 bytes and the 4 is the closing "\r\n\r\n", so HeadOfSize(100) has 68 filler
  // bytes; sizes below 32 are out of range.
  return start + std::string(size - start.size() - 4, 'x') + "\r\n\r\n";
}

// The outcome of the bytes received one at a time into an InputBuffer, and
// what is left in the buffer once they are all in.
HttpRequestHead::Outcome ByteByByte(const std::string& bytes, std::string& left) {
  HttpRequestHead head;
  InputBuffer input;
  HttpRequestHead::Outcome outcome;
  for (char c : bytes) {
    *input.Reserve(1) = c;
    input.Commit(1);
    // Parse is called only while the head is unfinished; later bytes just pile up in the buffer,
    // so left shows what the head did not take.
    if (outcome.progress == Progress::NeedMore) outcome = head.Parse(input);
  }
  left = std::string(input.View());
  return outcome;
}

TEST(HttpRequestHeads, WhereTheHeadEndsOrWhyItIsRefused) {
  struct Row {
    const char* what;
    std::string bytes;
    HttpRequestHead::Outcome outcome;
  };
  const std::string get = "GET /chat HTTP/1.1\r\nHost: relay\r\n";
  // used counts through the blank line that ends the head, for example 15 + 8 + 1 = 24 for the LF
  // row. A Bad outcome takes nothing and gives 431 when the head is too large, 505 for an
  // unsupported version, and 400 for everything else.
  const Row rows[] = {
      {"complete", get + "\r\n", {Progress::Complete, get.size() + 2, 0}},
      {"bytes after the head stay", get + "\r\n\x81\x85", {Progress::Complete, get.size() + 2, 0}},
      {"LF line ends", "GET / HTTP/1.1\nHost: a\n\n", {Progress::Complete, 24, 0}},
      {"empty lines before the request line",
       "\r\n\r\nGET / HTTP/1.0\r\n\r\n",
       {Progress::Complete, 22, 0}},
      {"HTTP/1.0 needs no Host", "GET / HTTP/1.0\r\n\r\n", {Progress::Complete, 18, 0}},
      {"head of the largest size", HeadOfSize(kMax), {Progress::Complete, kMax, 0}},
      {"not ended yet", get, {Progress::NeedMore, 0, 0}},
      {"nothing yet", "", {Progress::NeedMore, 0, 0}},
      {"one byte too large", HeadOfSize(kMax + 1), {Progress::Bad, 0, 431}},
      {"no line end at all", std::string(kMax + 100, 'G'), {Progress::Bad, 0, 431}},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", {Progress::Bad, 0, 400}},
      {"two Host fields", get + "host: other\r\n\r\n", {Progress::Bad, 0, 400}},
      {"no version", "GET /chat\r\n\r\n", {Progress::Bad, 0, 400}},
      {"target not a path", "GET chat HTTP/1.1\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 400}},
      {"absolute target", "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 400}},
      {"space in the target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 400}},
      {"non-ASCII target", "GET /\xc3\xa9 HTTP/1.1\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 400}},
      {"bad method", "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 400}},
      {"version in lower case", "GET / http/1.1\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 400}},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 505}},
      {"HTTP/1.2", "GET / HTTP/1.2\r\nHost: a\r\n\r\n", {Progress::Bad, 0, 505}},
      {"space before the colon", get + "Origin : x\r\n\r\n", {Progress::Bad, 0, 400}},
      {"folded field", get + "X: a\r\n b\r\n\r\n", {Progress::Bad, 0, 400}},
      {"no colon", get + "Upgrade websocket\r\n\r\n", {Progress::Bad, 0, 400}},
      {"empty field name", get + ": x\r\n\r\n", {Progress::Bad, 0, 400}},
      {"NUL in a value", get + std::string("X: a\0b\r\n\r\n", 10), {Progress::Bad, 0, 400}},
      {"CR inside a value", get + "X: a\rb\r\n\r\n", {Progress::Bad, 0, 400}},
      // Refused at the line, not after waiting for a head that never ends.
      {"malformed before the end", "BAD\r\n", {Progress::Bad, 0, 400}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HttpRequestHead head;
    const HttpRequestHead::Outcome whole = head.Parse(row.bytes);
    EXPECT_EQ(whole, row.outcome);
    // A finished head answers the same again, whatever comes after.
    if (whole.progress != Progress::NeedMore) {
      // The extra CRLF must not change a finished outcome.
      EXPECT_EQ(head.Parse(row.bytes + "\r\n"), whole);
    }

    std::string left;
    // Cutting the bytes one at a time must give the same outcome as parsing them whole, and for a
    // complete head every byte after used must still be in the buffer.
    EXPECT_EQ(ByteByByte(row.bytes, left), row.outcome);
    if (row.outcome.progress == Progress::Complete) {
      EXPECT_EQ(left, row.bytes.substr(row.outcome.used));
    }
  }
}

TEST(HttpRequestHeads, ContentsOfACompleteHead) {
  HttpRequestHead head;
  const std::string bytes =
      "GET /chat?room=1&x HTTP/1.1\r\n"
      "Host:relay:8080\r\n"
      "Connection: keep-alive, \t Upgrade \r\n"
      "X-Seen:  one\t\r\n"
      "x-seen: two\r\n"
      "Empty:\r\n"
      "\r\n";
  // "Host:relay:8080" has no blank after the first colon and splits there, so the value keeps the
  // port.
  ASSERT_EQ(head.Parse(bytes).progress, Progress::Complete);

  EXPECT_EQ(head.Method(), "GET");
  EXPECT_EQ(head.Target(), "/chat?room=1&x");
  EXPECT_EQ(head.Path(), "/chat");
  EXPECT_EQ(head.Query(), "room=1&x");
  EXPECT_EQ(head.MinorVersion(), 1);
  ASSERT_EQ(head.Fields().size(), 5u);
  // Names keep their case, and blanks and tabs around a value are trimmed: "  one\t" becomes
  // "one".
  EXPECT_EQ(head.Fields()[2].name, "X-Seen");
  EXPECT_EQ(head.Fields()[2].value, "one");

  // Lookup ignores case, and repeated fields are joined with ", " in the order they arrived.
  EXPECT_EQ(head.Value("HOST"), "relay:8080");
  EXPECT_EQ(head.Value("x-seen"), "one, two");
  EXPECT_EQ(head.Value("Empty"), "");
  // An absent field gives nullopt, while a present empty one gives "".
  EXPECT_EQ(head.Value("Origin"), std::nullopt);

  // Tokens are the comma-separated parts of a value, matched whole and ignoring case, so "Upg"
  // fails; a field that is absent has no tokens.
  EXPECT_TRUE(head.HasToken("connection", "upgrade"));
  EXPECT_TRUE(head.HasToken("Connection", "Keep-Alive"));
  EXPECT_TRUE(head.HasToken("X-Seen", "two"));
  EXPECT_FALSE(head.HasToken("Connection", "close"));
  EXPECT_FALSE(head.HasToken("Connection", "Upg"));
  EXPECT_FALSE(head.HasToken("Upgrade", "websocket"));

  HttpRequestHead bare;
  ASSERT_EQ(bare.Parse("GET / HTTP/1.0\r\n\r\n").progress, Progress::Complete);
  // Without a "?" the path is the whole target and the query is empty.
  EXPECT_EQ(bare.Path(), "/");
  EXPECT_EQ(bare.Query(), "");
  EXPECT_EQ(bare.MinorVersion(), 0);
}

}  // namespace
}  // namespace nb
