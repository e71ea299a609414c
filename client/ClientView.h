#pragma once
// What the chat client shows: the conversation view, and the end of a
// connection that was lost. The main window implements it with its memo,
// its Client button and its error box.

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

  // The server closed or reset the connection, which is now closed here as
  // a disconnect leaves it; message is that failure's own text. Not called
  // for the user's own disconnect. The reader waits while this runs, so it
  // must return without waiting for anything (no modal loop here). UI
  // thread only.
  virtual void ConnectionLost(const std::string& message) = 0;
};

}  // namespace nb
