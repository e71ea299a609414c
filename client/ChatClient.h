#pragma once
// The client side of the main window: the connected handler that logs in and
// starts the reader, and the reader's lifetime around connects, disconnects
// and the window's close.
//
// Decisions of ours, and why:
// - Each reader is counted while it runs, and the UI thread can wait for the
//   count to reach zero while it keeps running the queued calls (a reader
//   blocked in Synchronize would otherwise never end). So the owner never
//   frees the client component or the view under a reader.
// - A new connect first waits for the reader of the previous connection: a
//   reader still in its pause would otherwise find the new connection up and
//   go on reading it beside the new reader, each taking some of its lines,
//   and the TCP layer allows one reading thread at a time.
// - Readers show their texts through this object, which forwards them to the
//   view until the view is detached; so a window that goes away first can
//   let readers finish without them reaching it.
// - A reader cannot tell the user's disconnect from the server's close (both
//   close the socket under its read), so it reports every end of the
//   connection and this object drops the ends it caused itself. A reported
//   loss also disconnects the client, so that a reset connection is not
//   left open behind a window that says it is gone.
// See docs/threads.md for the client's threads and the connect wait.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/ClientView.h"
#include "client/SyncQueue.h"
#include "protocol/TIdTCPClient.h"
#include "protocol/Timeouts.h"

namespace nb {

class ChatClient : private ClientView {
 public:
  // client and view must outlive this object (the view may be detached
  // earlier instead). The owner points client.OnConnected at
  // IdTCPClient1Connected. UI thread only.
  ChatClient(TIdTCPClient& client, ClientView& view, SyncQueue& queue = MainSyncQueue());
  // Detaches the view, disconnects and waits for every reader to end, so
  // that nothing of this object, the client or the view is used afterwards.
  // UI thread only.
  ~ChatClient() override;
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // How the UI thread waits for a connect attempt that runs on a thread of
  // its own: true once the attempt has ended, false if the waiter gave up
  // on it (the window is closing, say).
  using AttemptWait = std::function<bool(ConnectAttempt&)>;

  // While the client is still connected, fails as the client does
  // ("Already connected.") without waiting. Otherwise waits for the
  // previous connection's reader to end, then connects the client within
  // timeout (kNoTimeLimit: as long as the system tries), waiting for the attempt
  // with wait, or blocked when it is empty; OnConnected runs on this thread
  // afterwards. False, with nothing connected and nothing raised, if wait
  // gave up. UI thread only.
  bool Connect(std::chrono::milliseconds timeout = kNoTimeLimit, const AttemptWait& wait = {});

  // The client's OnConnected handler: writes the login line (the local host
  // name) and starts one reader, which is not kept. A failure leaves here as
  // an exception and leaves no reader running. UI thread only, inside the
  // client's Connect.
  void IdTCPClient1Connected();

  // Writes one post (a whole line) to the relay. A write that the relay
  // does not take within the client's WriteTimeout ends the connection as
  // a loss does: the client disconnects, its reader ends, and the view is
  // told the failure once; false then, and nothing is raised. Any other
  // failure leaves as an exception, as before. UI thread only.
  bool Post(const std::string& line);

  // The user's disconnect: closes the connection, whose reader then ends
  // without reporting a loss. UI thread only.
  void Disconnect() noexcept;

  // Disconnects the client and waits until every reader has ended, running
  // queued calls meanwhile; a text a reader handed over before the
  // disconnect is still shown. A reader sees the close within one pause and
  // read. UI thread only.
  void StopReaders();
  // Waits until every reader has ended or the time is up, running queued
  // calls meanwhile; true if none is left. UI thread only.
  bool WaitForReaders(std::chrono::milliseconds timeout = kNoTimeLimit);

  // From now on the readers' texts go nowhere, so the view may go before
  // the readers have ended. UI thread only.
  void DetachView() noexcept;

  // Readers started and not yet ended. Any thread.
  int Readers() const noexcept { return liveReaders_.load(); }

  // The name the current or last connection logged in with: the sender
  // name the relay puts before this client's posts. UI thread only.
  const std::string& LoginName() const noexcept { return loginName_; }

 private:
  // Where the readers show their texts: the view, unless detached.
  void AddToView(const std::string& text) override;
  void AddEntries(const std::vector<std::string>& texts) override;
  // A reader's end: a loss for the view unless the connection was closed
  // here or the view is detached.
  void ConnectionLost(const std::string& message) override;

  TIdTCPClient& client_;  // the owner's
  ClientView* view_;      // the owner's; UI thread only; null once detached
  SyncQueue& queue_;      // outlives this object
  // The current connection was closed here (by Disconnect, or after its
  // loss was reported), so its reader's end is no news. Only one reader
  // runs at a time, so one flag serves. UI thread only.
  bool closedHere_ = false;
  std::string loginName_;  // UI thread only
  // Changed only inside queue_.Signal, so a WaitWhileRunning on queue_
  // always sees the change; read anywhere.
  std::atomic<int> liveReaders_{0};
};

}  // namespace nb
