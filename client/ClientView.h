#pragma once
// What the chat client shows: the conversation view. The main window
// implements it with its memo.

#include <string>

namespace nb {

class ClientView {
 public:
  virtual ~ClientView() = default;

  // Appends text at the end of the view's lines; a CR LF inside it starts a
  // new line there. UI thread only.
  virtual void AddToView(const std::string& text) = 0;
};

}  // namespace nb
