#pragma once
// The headless relay's view: each conversation entry goes to an output pump
// exactly as the window's view holds it (the entry, then CR LF), so showing
// it never waits for whoever reads the output. The user list is not shown.

#include "server/OutputPump.h"
#include "server/RelayView.h"

namespace nb {

class StreamView : public RelayView {
 public:
  explicit StreamView(OutputPump& out) : out_(out) {}
  void AddToView(const std::string& entry) override { out_.Append(entry); }
  void AddEntries(const std::vector<std::string>& entries) override { out_.Append(entries); }
  void AddUser(const std::string&) override {}
  void SetUser(std::size_t, const std::string&) override {}
  void DeleteUser(std::size_t) override {}

 private:
  OutputPump& out_;
};

}  // namespace nb
