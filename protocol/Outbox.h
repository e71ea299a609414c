#pragma once
// The bytes that a peer connection has not yet handed to its socket.
//
// Bytes are kept as shared runs: a batch of relay lines lies in a block that
// every peer's outbox refers to, so handing it to a thousand peers costs a
// thousand references, not a thousand copies, and a peer that lags behind
// keeps only references to blocks that exist anyway. A run that continues
// the one queued before it in the same block joins it, so one entry stands
// for many batches; every entry is counted against the limit at what it
// costs (kEntryCost), so the memory a peer may hold follows its bytes.
//
// A new connection's outbox starts held: chunks queued for it then wait
// until Release, while the connection's own chunks go out at once. The
// connection's first own line (the relay's greeting) therefore comes before
// anything that others caused while it was being set up.
//
// A connection that a browser upgraded to WebSocket sends its lines in
// binary frames. They are framed here, as they go out, not as they are
// queued: the runs are shared with peers that take them as they are, and
// what waited behind the hold was queued before anyone knew the peer's
// kind. A frame holds the whole lines among the next kMaxFrame bytes of
// lines; bytes queued raw (the handshake's response, control frames that
// come framed already) go out between frames, never inside one.
//
// Not thread-safe: the owner keeps it under one lock.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "protocol/FrameCursor.h"
#include "protocol/SharedBytes.h"
#include "protocol/Socket.h"

namespace nb {

class Outbox {
 public:
  using Chunk = SharedBytes;
  using Clock = std::chrono::steady_clock;

  // How the connection's own bytes go out: as lines, which a WebSocket
  // connection frames, or as they are.
  enum class Kind { Line, Raw };

  // Runs handed to one send at most.
  static constexpr int kMaxBuffersPerSend = 64;
  // The most payload bytes of one WebSocket frame, unless a single line is
  // longer; and the frames begun in one send at most.
  static constexpr std::size_t kMaxFrame = 64 * 1024;
  static constexpr int kMaxFramesPerSend = 16;
  // What one queued entry costs besides its bytes: the entry itself and its
  // share of its storage's bookkeeping.
  static constexpr std::size_t kEntryCost = 64;

  explicit Outbox(bool held = false) : held_(held) {}

  // Queues chunk after everything queued before it, behind the hold if there
  // is one. now is the caller's clock reading, taken once for many peers.
  void Append(Chunk chunk, Clock::time_point now);
  // Queues one of the connection's own chunks: after its earlier own ones,
  // but ahead of what waits behind the hold.
  void AppendOwn(Chunk chunk, Clock::time_point now, Kind kind = Kind::Line);
  // Lets what waited behind the hold follow the own chunks.
  void Release(Clock::time_point now);
  // From now on lines go out in WebSocket frames, those queued already
  // included. Before anything of them has been sent.
  void UseWebSocket() noexcept { webSocket_ = true; }
  // Nothing queued from now on goes out, nor what waits behind the hold:
  // for a WebSocket connection whose close frame was just queued.
  void Seal() noexcept;

  // Hands the socket as much as it takes now, without waiting. Ok with the
  // bytes sent (0: the socket takes nothing now); any other status is the
  // send's failure, and the queued bytes stay.
  Socket::Result Flush(Socket& socket);

  // Bytes queued and not yet sent, those behind the hold included.
  std::size_t Bytes() const noexcept { return bytes_ + heldBytes_; }
  // Bytes() and what their entries cost: what the limit is held against.
  std::size_t Cost() const noexcept {
    return Bytes() + (chunks_.size() + heldChunks_.size()) * kEntryCost;
  }
  // Entries queued, for the tests.
  std::size_t Entries() const noexcept { return chunks_.size() + heldChunks_.size(); }
  // Bytes that Flush may send now (without the frame headers they need).
  std::size_t Sendable() const noexcept { return bytes_; }
  // True when bytes wait to be sent and the socket has taken none of them
  // for at least bound.
  bool StalledFor(Clock::duration bound, Clock::time_point now) const noexcept {
    return bytes_ > 0 && now - progress_ >= bound;
  }
  // How long bytes have waited without the socket taking any (zero when
  // none wait).
  Clock::duration WaitingFor(Clock::time_point now) const noexcept {
    return bytes_ > 0 ? now - progress_ : Clock::duration::zero();
  }
  // The peer was seen to take bytes by other means than a send (the
  // kernel's queue for it shrank): the no-progress clock starts again.
  void NoteProgress(Clock::time_point now) noexcept {
    if (bytes_ > 0) progress_ = now;
  }
  // Forgets everything queued.
  void Clear() noexcept;

 private:
  struct Entry {
    Chunk run;
    bool raw = false;  // goes out as it is, even on a WebSocket connection
  };
  // What one send is asked to take: the runs and the frame headers among
  // them, and the payload sizes of the frames it begins.
  struct SendPlan;
  using EntryQueue = std::deque<Entry>;

  void Queue(EntryQueue& queue, std::size_t& bytes, Entry entry, Clock::time_point now);
  // Moves what was queued behind the hold to the end of the ready queue.
  void TakeHeld();
  bool Framed(const Entry& entry) const noexcept { return webSocket_ && !entry.raw; }
  // Lays out the next send: the rest of the open frame first, then the runs
  // behind it, each stretch of line bytes behind the header of its frame.
  void Plan(SendPlan& plan) const;
  // The payload of a frame that starts at skip bytes into it: the line
  // bytes from there up to the last LF within kMaxFrame of them.
  std::size_t NextFrameSize(EntryQueue::const_iterator it, std::size_t skip) const noexcept;
  // Drops what a send took; frames begun take their sizes from plan.
  void Consume(std::size_t sent, const SendPlan& plan);

  EntryQueue chunks_;       // ready to send; the first one from offset_ on
  std::size_t offset_ = 0;  // bytes of chunks_.front() already sent
  std::size_t bytes_ = 0;   // unsent bytes in chunks_
  bool held_;
  EntryQueue heldChunks_;  // queued during the hold
  std::size_t heldBytes_ = 0;
  bool webSocket_ = false;
  bool sealed_ = false;
  FrameCursor frame_;  // the WebSocket frame going out
  // When the socket last took a byte, or when bytes began to wait.
  Clock::time_point progress_{};
};

}  // namespace nb
