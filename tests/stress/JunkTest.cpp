// Bytes that no chat client sends: NUL and bytes 128..255 inside a message
// pass to the others unchanged; a TLS ClientHello (what a browser or a TLS
// client sends first) and a long run of bytes with no line end harm nobody
// but their own connection.

#include <string>
#include <vector>

#include "stress/NumberedText.h"
#include "stress/StressFixture.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using Bytes = std::vector<unsigned char>;

void Append(Bytes& out, std::initializer_list<unsigned> bytes) {
  for (unsigned byte : bytes) out.push_back(static_cast<unsigned char>(byte));
}

void AppendLength(Bytes& out, std::size_t length, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(length >> shift));
  }
}

// A TLS 1.3 ClientHello for "localhost" as a current client sends it, with
// fixed random and key bytes (about 300 in all): record header 16 03 01, then
// the handshake. Like
// every real one it holds LF bytes (the supported_groups extension is type
// 0x000a) and a comma (0x2c).
std::string ClientHello() {
  Bytes extensions;
  Append(extensions, {0x00, 0x00, 0x00, 0x0e, 0x00, 0x0c, 0x00, 0x00, 0x09});  // server_name
  for (char c : std::string("localhost")) extensions.push_back(static_cast<unsigned char>(c));
  Append(extensions, {0x00, 0x17, 0x00, 0x00});        // extended_master_secret
  Append(extensions, {0xff, 0x01, 0x00, 0x01, 0x00});  // renegotiation_info
  Append(extensions, {0x00, 0x0a, 0x00, 0x0a, 0x00, 0x08, 0x00, 0x1d, 0x00, 0x17, 0x00, 0x18, 0x00,
                      0x19});                                // supported_groups
  Append(extensions, {0x00, 0x0b, 0x00, 0x02, 0x01, 0x00});  // ec_point_formats
  Append(extensions, {0x00, 0x23, 0x00, 0x00});              // session_ticket
  Append(extensions, {0x00, 0x10, 0x00, 0x0e, 0x00, 0x0c, 0x02, 'h', '2', 0x08, 'h', 't', 't', 'p',
                      '/', '1', '.', '1'});  // ALPN
  Append(extensions, {0x00, 0x0d, 0x00, 0x12, 0x00, 0x10, 0x04, 0x03, 0x08, 0x04, 0x04, 0x01,
                      0x05, 0x03, 0x08, 0x05, 0x05, 0x01, 0x08, 0x06, 0x06, 0x01});  // sig algs
  Append(extensions, {0x00, 0x33, 0x00, 0x26, 0x00, 0x24, 0x00, 0x1d, 0x00, 0x20});  // key_share
  for (unsigned i = 0; i < 32; ++i) extensions.push_back(static_cast<unsigned char>(i * 37 + 11));
  Append(extensions, {0x00, 0x2b, 0x00, 0x05, 0x04, 0x03, 0x04, 0x03, 0x03});  // versions
  Append(extensions, {0x00, 0x2d, 0x00, 0x02, 0x01, 0x01});                    // psk modes
  // Clients pad the hello, to dodge middleboxes that choke on some sizes.
  Append(extensions, {0x00, 0x15, 0x00, 0x28});
  extensions.insert(extensions.end(), 0x28, 0x00);

  Bytes hello;
  Append(hello, {0x03, 0x03});
  for (unsigned i = 0; i < 32; ++i) hello.push_back(static_cast<unsigned char>(i * 53 + 7));
  hello.push_back(0x20);
  for (unsigned i = 0; i < 32; ++i) hello.push_back(static_cast<unsigned char>(i * 29 + 201));
  Append(hello, {0x00, 0x20, 0x13, 0x01, 0x13, 0x02, 0x13, 0x03, 0xc0, 0x2b, 0xc0,
                 0x2f, 0xc0, 0x2c, 0xc0, 0x30, 0xcc, 0xa9, 0xcc, 0xa8, 0xc0, 0x13,
                 0xc0, 0x14, 0x00, 0x9c, 0x00, 0x9d, 0x00, 0x2f, 0x00, 0x35});
  Append(hello, {0x01, 0x00});
  AppendLength(hello, extensions.size(), 2);
  hello.insert(hello.end(), extensions.begin(), extensions.end());
  Bytes handshake{0x01};
  AppendLength(handshake, hello.size(), 3);
  handshake.insert(handshake.end(), hello.begin(), hello.end());
  Bytes record{0x16, 0x03, 0x01};
  AppendLength(record, handshake.size(), 2);
  record.insert(record.end(), handshake.begin(), handshake.end());
  return std::string(record.begin(), record.end());
}

// 600 bytes of every value but LF, ending in a mark that the checks look for.
std::string NoLineEnd() {
  std::string bytes;
  for (unsigned i = 0; bytes.size() < 580; ++i) {
    const auto byte = static_cast<char>(i * 7 % 256);
    if (byte != '\n') bytes.push_back(byte);
  }
  return bytes + "#unended-tail-mark#!";
}

class Junk : public StressTest {};

TEST_F(Junk, NulAndHighBytesPassUnchanged) {
  std::string everyHighByte;
  for (int byte = 128; byte < 256; ++byte) everyHighByte.push_back(static_cast<char>(byte));
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"NUL bytes inside", "nul\0in\0\0side"s},
      {"bytes 128 to 255 in order", everyHighByte},
      {"high bytes at both ends around a NUL", "\xff\x80\0\x80\xff"s},
  };
  StartRelay();
  auto sender = Join("sender");
  auto watcher = Join("watcher");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    sender->Post(row.text);
    EXPECT_TRUE(watcher->WaitForLine("sender: " + row.text));
    EXPECT_TRUE(sender->WaitForLine("sender: " + row.text));
  }
  EXPECT_EQ(watcher->Log().Malformed(), 0u);
  sender.reset();
  watcher.reset();
  ExpectRecoveredAndStop();
}

// Leave notices so far. A name with commas or blanks in it (a ClientHello
// taken for a login name has both) makes the notice a comma list, which
// arrives cut into pieces like any such text; its last piece ends it.
std::size_t LeaveNotices(const TrafficLog& log) {
  const std::string end = "Gabworks.";
  std::size_t count = 0;
  for (const TrafficLog::Line& line : log.Others()) {
    const std::string& text = line.text;
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
      ++count;
    }
  }
  return count;
}

// What the relay does with such bytes follows from the line rule alone: what
// stands before an LF is a line (the first one the login name), what follows
// the last LF waits for its line end. So the connection stays, the others
// chat on, and the unended tail is never relayed, not even when the
// connection closes.
TEST_F(Junk, TlsHelloAndUnendedBytesHarmOnlyTheirConnection) {
  const struct {
    const char* what;
    std::string bytes;
    bool loginFirst;
  } rows[] = {
      {"a TLS ClientHello instead of a login", ClientHello() + NoLineEnd(), false},
      {"600 bytes with no line end after the login", NoLineEnd(), true},
      {"a TLS ClientHello after the login", ClientHello() + NoLineEnd(), true},
  };
  ASSERT_GE(ClientHello().size(), 250u);
  ASSERT_NE(ClientHello().find('\n'), std::string::npos);
  StartRelay();
  auto poster = Join("poster");
  auto watcher = Join("watcher");
  std::uint64_t posted = 0;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "junk-" + std::to_string(index++);
    RawPeer junk = RawPeer::Connect(Port());
    ASSERT_EQ(junk.ReadLine(), "Natterbx connection established...\r\n");
    if (row.loginFirst) {
      junk.Send(name + "\r\n");
      ASSERT_TRUE(watcher->WaitForLine(JoinNotice(name)));
    }
    junk.Send(row.bytes);

    for (int i = 0; i < 20; ++i) poster->Post(MakeNumberedText(posted++, 60));
    EXPECT_TRUE(watcher->WaitForNumbered("poster", posted));
    EXPECT_TRUE(poster->WaitForNumbered("poster", posted));
    // The relay waits for the rest of the line; it has no reason to drop the
    // connection. (This reads and discards what it relays meanwhile.)
    EXPECT_FALSE(junk.WaitClosed(500ms)) << "the relay dropped the connection";

    const std::size_t leavesBefore = LeaveNotices(watcher->Log());
    junk.Close();
    EXPECT_TRUE(watcher->WaitUntil(
        [&](const TrafficLog& log) { return LeaveNotices(log) > leavesBefore; }, 5s));
    const TrafficLog log = watcher->Log();
    if (row.loginFirst) {
      EXPECT_NE(log.Find(LeaveNotice(name)), nullptr);
    }
    for (const TrafficLog::Line& line : log.Others()) {
      EXPECT_EQ(line.text.find("#unended-tail-mark#"), std::string::npos)
          << "the unended tail was relayed";
    }
  }
  const TrafficLog log = watcher->Log();
  EXPECT_EQ(log.Sender("poster").misplaced, 0u) << log.Sender("poster").firstMisplaced;
  EXPECT_EQ(log.Malformed(), 0u);
  poster.reset();
  watcher.reset();
  ExpectRecoveredAndStop();
}

}  // namespace
}  // namespace nb::test
