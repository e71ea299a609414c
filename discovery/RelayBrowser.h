#pragma once
// Finds the relays announced on the LAN (_natterbox._tcp, see
// RelayAnnouncer) through the system's Avahi daemon, and reports each one
// found, with its IPv4 address and chat port, and each one gone. When Avahi
// is missing nothing fails and nothing is found; a daemon or system bus that
// comes (back) later is browsed then.
//
// Threads: Start and Stop are called by the thread that owns the browser.
// Between them Avahi's event loop runs on a thread of its own, and all the
// work with Avahi and every report happen on that thread.

#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "discovery/AvahiLoop.h"

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace nb::discovery {

struct FoundRelay {
  std::string name;     // as announced: "Natterbox on HOST"
  std::string address;  // dotted IPv4
  int port = 0;

  auto operator<=>(const FoundRelay&) const = default;
};

class RelayBrowser {
 public:
  enum class Change { Found, Removed };
  // Each relay is reported found once, and removed once after that, however
  // many interfaces it is seen on. On the browser's thread; it must not call
  // Start or Stop.
  using Report = std::function<void(Change change, const FoundRelay& relay)>;

  explicit RelayBrowser(Report report);
  ~RelayBrowser();  // Stop()
  RelayBrowser(const RelayBrowser&) = delete;
  RelayBrowser& operator=(const RelayBrowser&) = delete;

  // Owning thread; returns at once, without waiting for Avahi or the bus.
  // Does nothing while started.
  void Start();
  // Ends the browser's thread; no report runs after it returns, and what was
  // found is forgotten without reports. Owning thread; does nothing when not
  // started.
  void Stop();

 private:
  friend struct BrowserCallbacks;
  // One announcement as Avahi sees it: interface, protocol, name, domain.
  using Key = std::tuple<int, int, std::string, std::string>;

  // The browser's thread.
  void Connect();
  void Browse(AvahiClient* client);
  void ClientFailed(int error);
  void Forget();  // reports every relay still known as removed
  void Resolve(const Key& key);
  void Resolved(const Key& key, FoundRelay relay);
  void Removed(const Key& key);

  const Report report_;
  AvahiLoop loop_{[this] { Connect(); }, "relay browser"};

  // The browser's thread while it runs; the owning thread in Start/Stop.
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;  // freed along with client_
  std::map<Key, AvahiServiceResolver*> resolving_;
  std::map<Key, FoundRelay> found_;
  std::map<FoundRelay, int> seen_;  // how many entries of found_ show each relay
};

}  // namespace nb::discovery
