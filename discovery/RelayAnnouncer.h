#pragma once
// Announces a relay on the LAN through the system's Avahi daemon (DNS-SD):
// its chat port as _natterbox._tcp and, when it serves the chat page, the
// page as _http._tcp, both under one name. A name another machine already
// uses is replaced by Avahi's alternative ("Natterbox on pc #2"). When Avahi
// is missing nothing fails: the announcer says so through its report and
// tries again, so a daemon or system bus that comes (back) later gets the
// announcement.
//
// Threads: Start and Stop are called by the thread that owns the announcer.
// Between them Avahi's event loop runs on a thread of its own, and all the
// work with Avahi and every report happen on that thread.

#include <functional>
#include <string>

#include "discovery/AvahiLoop.h"

struct AvahiClient;
struct AvahiEntryGroup;

namespace nb::discovery {

class RelayAnnouncer {
 public:
  enum class State { Announced, NotAnnounced };
  // Announced: text is the name the relay is announced under. NotAnnounced:
  // text says why (discovery/AnnounceTexts.h). Called on each change only,
  // on the announcer's thread (inside Start when that thread cannot start).
  using Report = std::function<void(State state, const std::string& text)>;

  explicit RelayAnnouncer(Report report);
  ~RelayAnnouncer();  // Stop()
  RelayAnnouncer(const RelayAnnouncer&) = delete;
  RelayAnnouncer& operator=(const RelayAnnouncer&) = delete;

  // Announces chatPort, and webPort unless it is negative, under name, over
  // IPv4 (the relay's only protocol), on the interface with the given index
  // or on all of them (discovery/BindInterface.h). Owning thread; returns at
  // once, the announcing goes on in the background. Does nothing while
  // started.
  void Start(std::string name, int chatPort, int webPort = -1, int interface = -1);
  // Withdraws the announcement and ends the announcer's thread; no report
  // runs after it returns. Owning thread; does nothing when not started.
  void Stop();

 private:
  friend struct AvahiCallbacks;

  // The announcer's thread.
  void Connect();
  void ClientFailed(int error);
  void Unreachable(int error);
  void Publish(AvahiClient* client);
  int AddServices();
  void Rename();
  void Say(State state, std::string text);

  const Report report_;
  AvahiLoop loop_{[this] { Connect(); }, "announcer"};

  // Written by Start before the announcer's thread runs, then read there.
  std::string name_;  // renamed on the announcer's thread after a clash
  int chatPort_ = 0;
  int webPort_ = -1;
  int interface_ = -1;  // AVAHI_IF_UNSPEC for all

  // The announcer's thread while it runs; the owning thread in Start/Stop.
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;  // freed along with client_
  bool said_ = false;                 // lastState_ and lastText_ hold the last report
  State lastState_ = State::NotAnnounced;
  std::string lastText_;
};

}  // namespace nb::discovery
