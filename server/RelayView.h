#pragma once
// What the relay shows: the conversation view and the user list. The window
// implements this with its widgets, the headless relay with standard output.

#include <cstddef>
#include <string>
#include <vector>

namespace nb {

class RelayView {
 public:
  virtual ~RelayView() = default;

  // Everything below runs on the view's own thread, in the order in which the
  // relay made the changes.

  // One addition to the conversation view's lines; a CR LF inside the entry
  // starts a new line there.
  virtual void AddToView(const std::string& entry) = 0;
  // Several additions in a row, in order; a view that can add many at the
  // cost of one does so here.
  virtual void AddEntries(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) AddToView(entry);
  }
  virtual void AddUser(const std::string& name) = 0;
  virtual void SetUser(std::size_t index, const std::string& name) = 0;
  virtual void DeleteUser(std::size_t index) = 0;
};

}  // namespace nb
