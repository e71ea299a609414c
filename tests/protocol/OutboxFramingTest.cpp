// A WebSocket connection's outbox frames its lines as they go out: across
// sends of any size, every frame goes out whole, holds whole lines only,
// and bytes queued raw (control frames) land between frames, in order.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/ByteBlocks.h"
#include "protocol/Outbox.h"
#include "protocol/ShortSends.h"
#include "protocol/WebSocketWriter.h"

namespace nb {
namespace {

struct Frame {
  int opcode = 0;
  bool fin = false;
  std::string payload;
};

// Cuts the server's unmasked frames out of stream; false on a malformed or
// masked header, or a frame cut short.
bool DecodeFrames(std::string_view stream, std::vector<Frame>& frames) {
  while (!stream.empty()) {
    if (stream.size() < 2) return false;
    const auto first = static_cast<unsigned char>(stream[0]);
    const auto second = static_cast<unsigned char>(stream[1]);
    if ((second & 0x80) != 0) return false;
    std::uint64_t length = second & 0x7F;
    std::size_t at = 2;
    const std::size_t lengthBytes = length == 127 ? 8 : length == 126 ? 2 : 0;
    if (lengthBytes > 0) {
      if (stream.size() < at + lengthBytes) return false;
      length = 0;
      for (std::size_t i = 0; i < lengthBytes; ++i) {
        length = length << 8 | static_cast<unsigned char>(stream[at + i]);
      }
      at += lengthBytes;
    }
    if (stream.size() - at < length) return false;
    frames.push_back({first & 0x0F, (first & 0x80) != 0, std::string(stream.substr(at, length))});
    stream.remove_prefix(at + length);
  }
  return true;
}

class OutboxFraming : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    const int small = 8192;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    near_ = std::make_unique<Socket>(fds[0]);
    far_ = fds[1];
  }
  void TearDown() override { ::close(far_); }

  // Takes at most max bytes that have arrived at the far end.
  void Drain(std::size_t max) {
    const ssize_t n = ::recv(far_, buffer_, std::min(max, sizeof buffer_), 0);
    if (n > 0) received_.append(buffer_, static_cast<std::size_t>(n));
  }
  void FlushAll(Outbox& outbox) {
    while (outbox.Sendable() > 0) {
      ASSERT_EQ(outbox.Flush(*near_).status, Socket::Status::Ok);
      Drain(65536);
    }
    Drain(65536);
  }

  std::unique_ptr<Socket> near_;
  int far_ = -1;
  std::string received_;
  char buffer_[65536];
};

TEST_P(OutboxFraming, FramesGoOutWholeAndHoldWholeLinesWhateverEachSendTakes) {
  std::mt19937 random(GetParam());
  // Cuts anywhere: inside a frame's header, its payload, or a pong.
  test::ShortSends shortSends(GetParam(), 300);
  const auto now = Outbox::Clock::now();
  ByteBlocks blocks;  // relay batches, some split between two blocks
  Outbox outbox(true);
  outbox.UseWebSocket();
  std::string lines;  // every line byte, in order
  // Each pong's number and the line bytes queued before it.
  std::vector<std::pair<std::string, std::size_t>> pongs;
  outbox.AppendOwn(SharedBytes::Copy("greeting\r\n"), now);
  lines += "greeting\r\n";
  for (int i = 0; i < 200; ++i) {
    const int what = static_cast<int>(random() % 5);
    if (i == 60) {
      outbox.Release(now);
    } else if (what == 0 && i > 60) {
      // After the hold: a pong then comes right after the lines before it.
      const std::string number = std::to_string(i);
      outbox.AppendOwn(SharedBytes::Copy(WebSocketPong(number)), now, Outbox::Kind::Raw);
      pongs.emplace_back(number, lines.size());
    } else {
      // A batch of a few lines, up to a relay line's longest (32 KiB).
      std::string batch;
      for (int n = static_cast<int>(random() % 4); n >= 0; --n) {
        const std::size_t length = random() % 16 == 0 ? random() % 32768 : random() % 200;
        batch.append(length, static_cast<char>('a' + i % 26)).append("\r\n");
      }
      for (const SharedBytes& run : blocks.Append(batch)) outbox.Append(run, now);
      lines += batch;
    }
    ASSERT_EQ(outbox.Flush(*near_).status, Socket::Status::Ok);
    Drain(1 + random() % 20000);
  }
  FlushAll(outbox);

  std::vector<Frame> frames;
  ASSERT_TRUE(DecodeFrames(received_, frames));
  std::string framedLines;
  std::size_t nextPong = 0;
  for (const Frame& frame : frames) {
    ASSERT_TRUE(frame.fin);
    if (frame.opcode == 0xA) {
      ASSERT_LT(nextPong, pongs.size());
      EXPECT_EQ(frame.payload, pongs[nextPong].first);
      EXPECT_EQ(framedLines.size(), pongs[nextPong].second) << "pong " << frame.payload;
      ++nextPong;
      continue;
    }
    ASSERT_EQ(frame.opcode, 0x2);
    ASSERT_FALSE(frame.payload.empty());
    EXPECT_TRUE(frame.payload.ends_with("\r\n")) << "a frame ends inside a line";
    EXPECT_LE(frame.payload.size(), Outbox::kMaxFrame);
    framedLines += frame.payload;
  }
  EXPECT_EQ(nextPong, pongs.size());
  EXPECT_TRUE(framedLines == lines) << framedLines.size() << " line bytes of " << lines.size();
}

INSTANTIATE_TEST_SUITE_P(Seeds, OutboxFraming, ::testing::Values(1u, 2u, 3u));

TEST_F(OutboxFraming, NothingFollowsTheCloseFrame) {
  const auto now = Outbox::Clock::now();
  Outbox outbox(true);
  outbox.UseWebSocket();
  outbox.Append(SharedBytes::Copy("held\r\n"), now);
  outbox.AppendOwn(SharedBytes::Copy("own\r\n"), now);
  outbox.AppendOwn(SharedBytes::Copy(WebSocketClose(1000)), now, Outbox::Kind::Raw);
  outbox.Seal();
  outbox.Append(SharedBytes::Copy("later\r\n"), now);
  outbox.AppendOwn(SharedBytes::Copy("own later\r\n"), now);
  outbox.Release(now);
  FlushAll(outbox);
  EXPECT_EQ(received_, WebSocketFrame(ws::Opcode::Binary, "own\r\n") + WebSocketClose(1000));
}

}  // namespace
}  // namespace nb
