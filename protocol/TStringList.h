#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/CodePage.h"

namespace nb {

// An ordered list of 8-bit strings in the ANSI code page, with the comma-list
// form that carries a multi-line message on one protocol line. Items keep the
// order in which they were added; duplicates and empty items are allowed.
//
// Not thread safe: one thread at a time per list. The code page must outlive
// the list; with the default one, CommaText steps in the LC_CTYPE locale of
// the thread that calls it.
class TStringList {
 public:
  // Any thread.
  explicit TStringList(const CodePage& codePage = SystemCodePage());

  // Owning thread.
  void Add(std::string item);
  // Owning thread.
  std::size_t Count() const;
  // Owning thread. Precondition: index < Count().
  const std::string& operator[](std::size_t index) const;
  // Owning thread.
  const std::vector<std::string>& Items() const;
  // Owning thread.
  void Clear();

  // Owning thread. The comma list of the items: each one written as it is,
  // or between double quotes when it holds a blank (byte 1 to 32), a comma
  // or a double quote; the items separated by commas. One empty item alone
  // is written as two double quotes, so that it differs from no items.
  std::string CommaText() const;
  // Owning thread. Replaces the items with those decoded from a comma list.
  // Accepts any bytes, malformed text included; never fails.
  void SetCommaText(std::string_view text);
  // Owning thread. Every item followed by CR LF.
  std::string Text() const;

 private:
  const CodePage* codePage_;  // not owned
  std::vector<std::string> items_;
};

}  // namespace nb
