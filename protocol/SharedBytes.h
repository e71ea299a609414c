#pragma once
// A run of bytes that many outboxes may hold at once without copying it.
//
// The owner keeps the storage alive; data and size say which part of it is
// meant. Runs that follow one another in the same storage can be held as one
// (see Outbox), so a peer far behind holds a few long runs, not one entry for
// every line it has yet to take.

#include <cstddef>
#include <memory>
#include <string_view>

namespace nb {

struct SharedBytes {
  std::shared_ptr<const void> owner;
  const char* data = nullptr;
  std::size_t size = 0;

  std::string_view View() const noexcept { return {data, size}; }
  // True when next begins where this run ends, in the same storage.
  bool IsFollowedBy(const SharedBytes& next) const noexcept {
    return owner == next.owner && data + size == next.data;
  }
  // A copy of bytes in storage of its own.
  static SharedBytes Copy(std::string_view bytes);
};

}  // namespace nb
