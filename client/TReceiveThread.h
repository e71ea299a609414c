#pragma once
// The client's reader: polls the connection and hands every line, exactly as
// it came (an empty one included), to the UI thread for the view. Each
// cycle pauses, then takes every whole line that is there and hands them over
// together, so a burst is shown at once rather than one line per cycle. It
// ends by itself when the connection is gone or a read fails, says so when
// the connection was lost, and frees itself; nobody keeps a reference to it.
// See docs/threads.md for the reader's place among the window's threads.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "client/ClientView.h"
#include "client/SyncQueue.h"
#include "client/TThread.h"
#include "protocol/TIdTCPClient.h"

namespace nb {

class TReceiveThread : public TThread {
 public:
  static constexpr std::chrono::milliseconds kPause{40};
  static constexpr std::chrono::milliseconds kReadTimeout{5};
  // The most texts, and roughly the most bytes, that one hand-over carries.
  // A larger burst goes over in several hand-overs, one right after the
  // other, so the UI thread gets back to its own events (the user's typing)
  // between them instead of appending for as long as the burst lasts.
  static constexpr std::size_t kMaxBatchTexts = 500;
  static constexpr std::size_t kMaxBatchBytes = 64 * 1024;
  // The longest line the reader takes, its CR included. A relay line joins
  // a sender name and a posted line, each up to the relay's own read limit,
  // with ": " between them; a join or leave notice adds less than that to
  // a name. So the reader takes twice the connection's limit and a little:
  // with the connection's limit alone, a raw client's post near that limit
  // would cost every window client its connection.
  static constexpr int kMaxLineLength = 2 * TIdTCPConnection::kDefaultMaxLineLength + 3;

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

  // Reads into FTexts every whole line there is now, waiting up to
  // firstWaitMs for the first; true if it stopped because the batch was
  // full. A failed read sets Terminated and lost_: a line too long to read
  // leaves nothing sensible to read on from, so it counts as a loss too. The
  // body only.
  bool ReadBuffered(std::chrono::milliseconds firstWait);

  // Appends FTexts to the view. UI thread only, while the body waits in
  // Synchronize.
  void AddToView();
  // Tells the view why the connection ended. UI thread only, while the body
  // waits in Synchronize.
  void ConnectionLost();

  // FClient and FTexts keep the names of the design; the rest follow the
  // house style.
  TIdTCPClient* const FClient;  // never changed; the owner's, only used here
  ClientView& view_;            // the owner's; touched on the UI thread only
  std::string line_;            // the line being read; the body only
  // The lines read in this cycle: the designed FText, many
  // at a time. Written by the body only before it calls Synchronize, read by
  // AddToView only while the body waits there.
  std::vector<std::string> FTexts;
  // The failure that ended the connection, empty while none did: written by
  // the body, read by ConnectionLost while the body waits in Synchronize.
  std::string lost_;
};

}  // namespace nb
