#include "server/UserList.h"

#include <cwchar>
#include <cwctype>

namespace nb {

namespace {

// The next character of text at pos, folded to lower case; advances pos.
// A byte that starts no valid character stands for itself.
wint_t NextFolded(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return static_cast<wint_t>(std::towlower(byte));
  }
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t length = std::mbrtowc(&wide, text.data() + pos, text.size() - pos, &state);
  if (length == 0 || length > text.size() - pos) {
    ++pos;
    // Kept apart from every real character by an offset past Unicode's range.
    return static_cast<wint_t>(0x110000u + byte);
  }
  pos += length;
  return std::towlower(static_cast<wint_t>(wide));
}

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

int UserList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (SameTextIgnoringCase(items_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

void UserList::Delete(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
  items_.erase(items_.begin() + index);
}

}  // namespace nb
