#pragma once
// The relay: greets each connection, keeps the registry of clients and the
// user list, and writes every message to every live connection.
//
// The handlers run on the peer threads of the server it serves; Broadcast
// runs on any thread. Changes to the registry, the user list and the view are
// made under the registry lock and reach the view through a queue. The only
// wait for the view's thread is a broadcast's, for room in that queue, made
// under no lock and never on the view's thread itself.
// See docs/threads.md for the relay's threads, their queues and the lock order.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Mutex.h"
#include "protocol/TIdTCPServer.h"
#include "server/BatchTargets.h"
#include "server/ForkJoin.h"
#include "server/LineWriter.h"
#include "server/RelayView.h"
#include "server/TSimpleClient.h"
#include "server/UserList.h"
#include "server/ViewUpdates.h"

namespace nb {

class Relay {
 public:
  // A peer whose connection takes no byte for this long while lines wait
  // for it is dropped, instead of keeping what it has not taken for ever.
  // A client that reads slowly behind a full receive buffer may take
  // nothing for many seconds: Linux opens its window again only once a
  // good part of the buffer is free (8 to 16 s at 8 KB/s, 30 s at 2 KB/s
  // with the usual 128 KiB). What lagging peers hold is shared and bounded
  // by kOutboxHighWater, so a long bound costs little.
  static constexpr std::chrono::milliseconds kWriteBound{60'000};
  // A peer with more than this many bytes waiting for it is dropped at
  // once: 16 MiB, about 340 of the longest relay lines (a 16 KiB name and a
  // decoded 32 KiB text). A client that reads, but was held up for a moment
  // during a flood, must not lose its place; one that stopped reading is
  // dropped by the write bound, unless a flood fills this first. The lines
  // waiting are shared by all peers, so this bounds the memory that stuck
  // clients cost together.
  static constexpr std::size_t kOutboxHighWater = 16 << 20;
  // Peer sockets get a send buffer of this size, which bounds what one
  // client that stopped reading costs in kernel memory.
  static constexpr int kPeerSendBuffer = 256 * 1024;
  // Room for a burst of connects: with a short queue the system turns
  // connects away while the relay is busy, and each one comes back only
  // after a second or more.
  static constexpr int kListenQueue = 4096;

  // Serves server's connections from now on; the server must be stopped
  // before the relay is destroyed. view is used on its own thread only, by
  // Deliver; wake (any thread, must not block) tells that thread to call it.
  // The view's thread, which must also be the one that stops the server.
  Relay(TIdTCPServer& server, RelayView& view, std::function<void()> wake);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The connection handlers. The peer thread of the connection.
  void IdTCPServer1Connect(TIdPeerThread& peer);
  void IdTCPServer1Execute(TIdPeerThread& peer);
  void IdTCPServer1Disconnect(TIdPeerThread& peer);

  // Shows a message in the view and has its relay line written to every
  // live peer, after every line broadcast before it; the view shows the
  // messages in the order the peers get them. With waitWritten it returns
  // only once the line is in every live peer's outbox. Any thread.
  void Broadcast(std::string_view sender, std::string_view text, bool waitWritten = false)
      NB_EXCLUDES(registryLock_);

  // Applies the waiting changes to the view. The view's thread only: the
  // one that made the relay (asserted in debug builds).
  void Deliver() { updates_.Deliver(view_); }

  // The registry's names and the user list, as the relay holds them now.
  // Any thread.
  std::vector<std::string> ClientNames() const;
  std::vector<std::string> Users() const;

 private:
  void LoginUpdate(ViewUpdates::Batch& batch) NB_REQUIRES(registryLock_);
  // Shows a batch's entries, then queues its relay lines for every live
  // peer under the lock of Threads, so no peer comes or goes meanwhile, and
  // sends them after letting go of it. The view's thread is woken on every
  // way out, a throw included. The writer thread only.
  void WriteToPeers(std::vector<std::string>& entries, const LineWriter::Lines& lines);

  TIdTCPServer& IdTCPServer1;
  RelayView& view_;  // the view's thread only, through Deliver
  ViewUpdates updates_;
  mutable Mutex registryLock_;
  // The registry; the records are owned by the peers' Data.
  std::vector<TSimpleClient*> ClientList NB_GUARDED_BY(registryLock_);
  // The relay's copy of the items of the window's user list, the widget
  // LbUser (a name of its own, so that the model and the widget are told
  // apart); the view's list follows through updates_.
  UserList userList_ NB_GUARDED_BY(registryLock_);
  ForkJoin parts_;                                  // the writer's helpers for sending
  BatchTargets<std::shared_ptr<Session>> targets_;  // the writer thread only
  // Last, so that its thread ends before anything it uses goes.
  LineWriter lines_{[this](std::vector<std::string>& entries, const LineWriter::Lines& lines) {
    WriteToPeers(entries, lines);
  }};
};

}  // namespace nb
