#pragma once
// The client's reader: polls the connection, turns a line that holds a comma
// back into its text, and hands each text to the UI thread for the view. It
// ends by itself when the connection is gone or a read fails, and frees
// itself; nobody keeps a reference to it.

#include <functional>
#include <string>

#include "client/ClientView.h"
#include "client/SyncQueue.h"
#include "client/TThread.h"
#include "protocol/TIdTCPClient.h"

namespace nb {

class TReceiveThread : public TThread {
 public:
  static constexpr int kPauseMs = 40;
  static constexpr int kReadTimeoutMs = 5;

  // Starts a reader of client that shows each text in view through queue;
  // onExit runs on the reader as its last act, after the object is freed
  // (see TThread). client and view must stay until then. Throws
  // ThreadCreationError, and then no reader runs. UI thread only.
  static void Create(TIdTCPClient& client, ClientView& view, SyncQueue& queue,
                     std::function<void()> onExit);

 protected:
  void Execute() override;

 private:
  TReceiveThread(TIdTCPClient& client, ClientView& view, SyncQueue& queue,
                 std::function<void()> onExit);

  // Appends FText to the view. UI thread only, while the body waits in
  // Synchronize.
  void AddToView();

  TIdTCPClient* const FClient;  // never changed; the owner's, only used here
  ClientView& FView;            // the owner's; touched on the UI thread only
  // The last text read, after decoding: written by the body only before it
  // calls Synchronize, read by AddToView only while the body waits there.
  std::string FText;
};

}  // namespace nb
