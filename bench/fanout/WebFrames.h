#pragma once
// The generator's own side of the relay's web port, as a browser speaks it:
// the upgrade request for /chat, masked text frames out, and the relay's
// unmasked binary frames in, each one or more whole lines. Kept apart from
// the relay's code on purpose: the generator checks its bytes from outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fanout::web {

// Header bytes of a masked client frame at most: 2, 8 of length, 4 of mask.
inline constexpr std::size_t kMaxClientHeader = 14;
// The relay's frames carry at most 64 KiB of lines, or one longer line;
// anything past this is a fault, not a frame still coming in.
inline constexpr std::size_t kMaxServerFrame = 1 << 20;
// A response head longer than this is no upgrade.
inline constexpr std::size_t kMaxResponseHead = 8192;

inline constexpr unsigned kOpText = 0x1;
inline constexpr unsigned kOpBinary = 0x2;
inline constexpr unsigned kOpClose = 0x8;

// The handshake a page served from hostPort sends to open the chat's
// WebSocket there.
std::string UpgradeRequest(const std::string& hostPort);

// Whether a response head (status line up to the empty line) accepts the
// upgrade.
bool IsUpgraded(std::string_view head);

// Writes one final text frame carrying payload, masked with mask, to out,
// which has room for kMaxClientHeader + payload.size() bytes. Returns the
// bytes written.
std::size_t WriteMaskedText(char* out, std::string_view payload, std::uint32_t mask);

// One frame the relay sent, as far as its header tells.
struct ServerFrame {
  unsigned opcode = 0;
  bool fin = false;
  bool masked = false;  // a server must never mask
  std::size_t headerBytes = 0;
  std::uint64_t payloadBytes = 0;
};

// Reads the header at the front of bytes into frame; false while it is not
// all there yet.
bool ReadServerHeader(std::string_view bytes, ServerFrame& frame);

}  // namespace fanout::web
