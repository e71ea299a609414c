#pragma once
// What the chat client shows: the conversation view. The main window
// implements it with its memo.

#include <string>
#include <vector>

namespace nb {

class ClientView {
 public:
  virtual ~ClientView() = default;

  // Appends text at the end of the view's lines; a CR LF inside it starts a
  // new line there. UI thread only.
  virtual void AddToView(const std::string& text) = 0;
  // Several texts in a row, in order, each as AddToView adds it; a view that
  // can add many at the cost of one does so here. UI thread only.
  virtual void AddEntries(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) AddToView(text);
  }
};

}  // namespace nb
