#pragma once
// The relay's copy of the user list's items, kept so that the relay can work
// out each change of the list without asking the thread that shows it.

#include <string>
#include <string_view>
#include <vector>

namespace nb {

class UserList {
 public:
  // The caller serializes every use (the relay's registry lock).
  void Add(std::string name) { items_.push_back(std::move(name)); }
  void Set(std::size_t index, std::string name) { items_.at(index) = std::move(name); }
  // The first position whose text equals name ignoring letter case, or -1.
  int IndexOf(std::string_view name) const;
  void Delete(int index);
  std::size_t Count() const noexcept { return items_.size(); }
  const std::string& operator[](std::size_t index) const { return items_.at(index); }
  const std::vector<std::string>& Items() const noexcept { return items_; }

 private:
  std::vector<std::string> items_;
};

// Compares two texts ignoring letter case, character by character in the
// locale's character set (so "Ä" matches "ä" in a UTF-8 locale); bytes that
// form no character there are compared as they are. Any thread.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nb
