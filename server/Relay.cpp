#include "server/Relay.h"

#include <algorithm>

#include "protocol/Conversation.h"
#include "protocol/ErrorHook.h"
#include "protocol/PostText.h"
#include "protocol/TextFunctions.h"

namespace nb {

namespace {

using Update = ViewUpdates::Update;

std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

}  // namespace

Relay::Relay(TIdTCPServer& server, RelayView& view, std::function<void()> wake)
    : IdTCPServer1(server), view_(view), updates_(std::move(wake)) {
  IdTCPServer1.PeerWriteTimeout = kWriteBound;
  IdTCPServer1.PeerOutboxLimit = kOutboxHighWater;
  IdTCPServer1.PeerSendBuffer = kPeerSendBuffer;
  IdTCPServer1.ListenQueue = kListenQueue;
  IdTCPServer1.OnConnect = [this](TIdPeerThread& peer) { IdTCPServer1Connect(peer); };
  IdTCPServer1.OnExecute = [this](TIdPeerThread& peer) { IdTCPServer1Execute(peer); };
  IdTCPServer1.OnDisconnect = [this](TIdPeerThread& peer) { IdTCPServer1Disconnect(peer); };
}

Relay::~Relay() {
  IdTCPServer1.OnConnect = nullptr;
  IdTCPServer1.OnExecute = nullptr;
  IdTCPServer1.OnDisconnect = nullptr;
}

void Relay::IdTCPServer1Connect(TIdPeerThread& peer) {
  // Before anything is read: a client may wait for the greeting.
  peer.Connection().WriteLn(conv::Greeting);

  auto record = std::make_unique<TSimpleClient>();
  MutexLock lock(registryLock_);
  userList_.Add(record->Name);
  updates_.Push({{Update::Kind::AddUser, record->Name}});
  ClientList.push_back(record.get());
  peer.Data = std::move(record);
}

void Relay::IdTCPServer1Execute(TIdPeerThread& peer) {
  auto& client = static_cast<TSimpleClient&>(*peer.Data);
  // Only this thread writes Name, so it reads it without the lock.
  if (client.Name == conv::LoggingIn) {
    std::string name = peer.Connection().ReadLn();
    {
      MutexLock lock(registryLock_);
      client.Name = std::move(name);
      ViewUpdates::Batch batch;
      LoginUpdate(batch);
      updates_.Push(std::move(batch));
    }
    // The new client gets its own join notice before the welcome.
    Broadcast(conv::SystemName, Join(client.Name, conv::JoinSuffix), true);
    peer.Connection().WriteLn(conv::Welcome);
  } else {
    std::string line = peer.Connection().ReadLn();
    Broadcast(client.Name, line);
  }
}

// Rewrites the user list from the registry by position. Items that already
// show their record's name are left alone: the outcome is the same, and a
// login among thousands of clients stays cheap for the view.
void Relay::LoginUpdate(ViewUpdates::Batch& batch) {
  const std::size_t count = std::min(userList_.Count(), ClientList.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = ClientList[i]->Name;
    if (userList_[i] == name) continue;
    userList_.Set(i, name);
    batch.push_back({Update::Kind::SetUser, name, i});
  }
}

void Relay::IdTCPServer1Disconnect(TIdPeerThread& peer) {
  auto& client = static_cast<TSimpleClient&>(*peer.Data);
  {
    MutexLock lock(registryLock_);
    ClientList.erase(std::find(ClientList.begin(), ClientList.end(), &client));
    const int index = userList_.IndexOf(client.Name);
    if (index >= 0) {
      userList_.Delete(index);
      updates_.Push({{Update::Kind::DeleteUser, {}, static_cast<std::size_t>(index)}});
    }
  }
  // Waited for, so that a peer whose connection is still open gets its own
  // leave notice while it is among the live peers.
  Broadcast(conv::SystemName, Join(client.Name, conv::LeaveSuffix), true);
  peer.Data.reset();
}

void Relay::Broadcast(std::string_view sender, std::string_view text, bool waitWritten) {
  if (text.empty()) return;
  const std::string message = MessageText(text);
  // A decoded text ends with the CR LF that follows every item, which the
  // view would show as an empty row after the message. Blanks stay: the view
  // shows the text untrimmed, only the relay line is trimmed.
  std::string_view shown = message;
  if (AnsiPos(",", text) > 0) {
    while (shown.ends_with("\r\n")) shown.remove_suffix(2);
  }
  // A flood waits here while the view is behind, not in the writer.
  updates_.WaitForRoom();
  // The view and the peers get the line in one order, and the view no later
  // than any peer.
  lines_.Send(Join(sender, conv::SenderSeparator, shown),
              Join(sender, conv::SenderSeparator, Trim(message)), waitWritten);
}

void Relay::WriteToPeers(std::vector<std::string>& entries, const LineWriter::Lines& lines) {
  ViewUpdates::Batch shown;
  shown.reserve(entries.size());
  for (std::string& entry : entries) shown.push_back({Update::Kind::Entry, std::move(entry)});
  // Queued for the view before any peer can have the lines; the view's
  // thread is woken after the sends, so that waking it does not delay them.
  const bool wakeView = updates_.PushQuietly(std::move(shown));
  // The wake-up happens however this ends. Without it the view's thread
  // would not hear of these entries, nor of any queued after them (only the
  // first waiting update wakes it): the view would stop, and once its queue
  // filled, every broadcast would wait for room for good.
  struct Finish {
    Relay& relay;
    const bool wakeView;
    ~Finish() {
      relay.targets_.Clear();
      if (!wakeView) return;
      try {
        relay.updates_.Wake();
      } catch (...) {
        ReportCurrentException("writer");
      }
    }
  } finish{*this, wakeView};

  // Queuing is only a reference per peer, so the lock of Threads is held
  // briefly; it keeps one order for every peer, because each batch is queued
  // for all of them before the next one.
  const auto now = Session::Clock::now();
  {
    TIdThreadList::Locked peers(IdTCPServer1.Threads);
    targets_.Reserve(peers.Count());
    for (TIdPeerThread* peer : peers) {
      std::shared_ptr<Session> session = peer->Connection().CurrentSession();
      if (session) targets_.Add(std::move(session), lines, now);
    }
  }
  // Sends never wait: what a socket does not take now stays in its outbox
  // for the server's sender, and a failed send ends that peer alone.
  targets_.FlushAll(parts_);
}

std::vector<std::string> Relay::ClientNames() const {
  MutexLock lock(registryLock_);
  std::vector<std::string> names;
  for (const TSimpleClient* client : ClientList) names.push_back(client->Name);
  return names;
}

std::vector<std::string> Relay::Users() const {
  MutexLock lock(registryLock_);
  return userList_.Items();
}

}  // namespace nb
