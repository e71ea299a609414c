#pragma once
// The headless relay's view: each conversation entry goes to a stream exactly
// as the window's view holds it (the entry, then CR LF), flushed at once.
// The user list is not shown.

#include <cstdio>

#include "server/RelayView.h"

namespace nb {

class StreamView : public RelayView {
 public:
  explicit StreamView(std::FILE* out) : out_(out) {}
  void AddToView(const std::string& entry) override;
  void AddUser(const std::string&) override {}
  void SetUser(std::size_t, const std::string&) override {}
  void DeleteUser(std::size_t) override {}

 private:
  std::FILE* out_;
};

}  // namespace nb
