#pragma once
// A relay on 127.0.0.1 at a port the system picks, with a view that records
// what the window would show. The test thread plays the view's thread.

#include <mutex>
#include <string>
#include <vector>

#include "protocol/TIdTCPServer.h"
#include "server/Relay.h"
#include "server/RelayView.h"
#include "support/RawPeer.h"

namespace nb::test {

class RecordingView : public RelayView {
 public:
  void AddToView(const std::string& entry) override { entries.push_back(entry); }
  void AddUser(const std::string& name) override { users.push_back(name); }
  void SetUser(std::size_t index, const std::string& name) override { users.at(index) = name; }
  void DeleteUser(std::size_t index) override {
    users.erase(users.begin() + static_cast<std::ptrdiff_t>(index));
  }

  std::vector<std::string> entries;
  std::vector<std::string> users;
};

class RelayHarness {
 public:
  explicit RelayHarness(std::chrono::milliseconds writeBound = Relay::kWriteBound);
  ~RelayHarness();

  // A relay that also serves the web page and its WebSocket on WebPort(),
  // taking pages of kOtherOrigin too, as --web and --web-origin do.
  struct WithWeb {
    std::chrono::milliseconds requestTimeout = TIdTCPServer::kDefaultWebRequestTimeout;
    std::chrono::milliseconds writeBound = Relay::kWriteBound;
  };
  explicit RelayHarness(WithWeb web);
  static constexpr const char* kOtherOrigin = "https://chat.example";

  int Port() const { return port_; }
  int WebPort() const { return webPort_; }
  // Applies what the relay queued for its view.
  void Pump() { relay.Deliver(); }
  // Pumps until the view holds entry, or the timeout passes.
  bool WaitForEntry(const std::string& entry);
  // Stops the server as the window does, pumping the view meanwhile.
  void Stop();

  // A client that has read the greeting and logged in as name, its welcome read.
  RawPeer Login(const std::string& name);

  RecordingView view;
  TIdTCPServer server;
  Relay relay{server, view, [] {}};

 private:
  void Start();

  int port_ = 0;
  int webPort_ = 0;
};

}  // namespace nb::test
