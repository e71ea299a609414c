/*
 * Builds and parses the text a sender posts, and the login names of clients. FormatMessage writes
 * the three numbers with to_chars, then pads with '_' and 'x' so the relayed line reaches the
 * requested length. ParseMessage accepts only text of that same shape, and ParseName only the name
 * prefix followed by digits.
 */
#include "fanout/Message.h"

#include <charconv>
#include <cstring>

#include "fanout/Wire.h"

namespace fanout {

namespace {

// 'm', three numbers of at most 20 digits and their separators.
constexpr std::size_t kMaxFields = 1 + 3 * 20 + 3;

template <typename T>
bool TakeNumber(const char*& p, const char* end, T& out) {
  auto [next, error] = std::from_chars(p, end, out);
  // Fails on no digits at all or on a value that does not fit in T, and leaves p where it was.
  if (error != std::errc{} || next == p) return false;
  p = next;
  return true;
}

}  // namespace

std::size_t MessageCapacity(std::size_t lineBytes) {
  return lineBytes + kMaxFields + wire::LineEnd.size();
}

std::size_t FormatMessage(char* out, std::size_t nameBytes, const Message& message,
                          std::size_t lineBytes) {
  char* p = out;
  char* const limit = out + kMaxFields;
  *p++ = 'm';
  p = std::to_chars(p, limit, message.sender).ptr;
  *p++ = '_';
  p = std::to_chars(p, limit, message.seq).ptr;
  *p++ = '_';
  p = std::to_chars(p, limit, message.postedNs).ptr;

  const std::size_t overhead = nameBytes + wire::SenderSeparator.size() + wire::LineEnd.size();
  const std::size_t fields = static_cast<std::size_t>(p - out);
  // Example: lineBytes 64, name "c0" (2 bytes), ": " and CR LF (2 each) make overhead 6; fields
  // "m0_0_123" are 8 bytes, so pad = 50: one '_' and 49 'x'. Below that size no padding is added
  // and the line is just as long as its fields.
  if (lineBytes > overhead + fields) {
    const std::size_t pad = lineBytes - overhead - fields;
    *p++ = '_';
    std::memset(p, 'x', pad - 1);
    p += pad - 1;
  }
  std::memcpy(p, wire::LineEnd.data(), wire::LineEnd.size());
  p += wire::LineEnd.size();
  return static_cast<std::size_t>(p - out);
}

bool ParseMessage(std::string_view text, Message& message) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || *p++ != 'm') return false;
  if (!TakeNumber(p, end, message.sender) || p == end || *p++ != '_') return false;
  if (!TakeNumber(p, end, message.seq) || p == end || *p++ != '_') return false;
  if (!TakeNumber(p, end, message.postedNs)) return false;
  // Padding always starts with '_', so the text may end right after postedNs or continue only with
  // '_'.
  return p == end || *p == '_';
}

bool NameIs(std::string_view name, std::uint32_t index) {
  std::uint32_t value = 0;
  return ParseName(name, value) && value == index;
}

bool ParseName(std::string_view name, std::uint32_t& index) {
  // A bare prefix with no digits is rejected; from_chars also fails on an index beyond 32 bits,
  // and trailing characters fail the end check.
  if (name.size() < 2 || name[0] != kNamePrefix) return false;
  auto [next, error] = std::from_chars(name.data() + 1, name.data() + name.size(), index);
  return error == std::errc{} && next == name.data() + name.size();
}

}  // namespace fanout
