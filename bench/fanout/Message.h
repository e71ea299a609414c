#pragma once
// The text a sender posts: "m<sender>_<seq>_<posted ns>[_xxx...]". No comma
// (the relay would split the line) and no blank at either end (it would be
// trimmed away), so the relayed text is byte for byte what was sent.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fanout {

struct Message {
  std::uint32_t sender = 0;    // index of the posting client
  std::uint64_t seq = 0;       // 0, 1, 2, ... per sender
  std::uint64_t postedNs = 0;  // steady_clock, same process
};

// Room FormatMessage needs at most for a line of `lineBytes`.
std::size_t MessageCapacity(std::size_t lineBytes);

// Writes the text and CR LF to `out`, padded so that the line the relay sends
// out, "<name>: <text>\r\n", is `lineBytes` long where the fields allow it.
// Returns the bytes written.
std::size_t FormatMessage(char* out, std::size_t nameBytes, const Message& message,
                          std::size_t lineBytes);

// False for any text that is not one of ours.
bool ParseMessage(std::string_view text, Message& message);

// Login names are "c<index>".
inline constexpr char kNamePrefix = 'c';
bool NameIs(std::string_view name, std::uint32_t index);
// False for a name that is not "c<index>".
bool ParseName(std::string_view name, std::uint32_t& index);

}  // namespace fanout
