#pragma once
// The main window: the conversation view, the user list, the two mode
// buttons and the input area, and the network components behind them.
// See docs/threads.md for the threads behind the window and the lock order.

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "app/ConnectWait.h"
#include "client/ChatClient.h"
#include "client/ClientView.h"
#include "discovery/RelayAnnouncer.h"
#include "protocol/TIdTCPClient.h"
#include "protocol/TIdTCPServer.h"
#include "protocol/TIdThreadMgrDefault.h"
#include "server/Relay.h"
#include "server/RelayView.h"

class QShortcut;
class QSplitterHandle;

namespace nb {

class TButton;
class TListBox;
class TSplitter;
class TMemo;
class TSpeedButton;

class TFrmNBMain : public QWidget, private RelayView, private ClientView {
  Q_OBJECT

 public:
  // UI thread only.
  TFrmNBMain();
  // Stops the network components first, while the controls still exist.
  ~TFrmNBMain() override;

  TIdTCPServer IdTCPServer1;
  TIdTCPClient IdTCPClient1;
  TMemo* MsgView;
  QWidget* Panel1;
  TSpeedButton* BtnServer;
  TSpeedButton* BtnClient;
  QWidget* Panel2;
  TMemo* MsgInput;
  QWidget* Panel3;
  TButton* BtnPost;
  QSplitterHandle* Splitter1;
  TListBox* LbUser;
  QSplitterHandle* SplList;
  TIdThreadMgrDefault IdThreadMgrDefault1;

  // The event handlers; each runs on the UI thread behind the one guard that
  // shows a failure in the error box.
  void FormCreate();
  void Panel3Resize();
  void BtnCSClick(TSpeedButton* Sender);
  void BtnPostClick();
  void MsgInputKeyDown(int key, Qt::KeyboardModifiers shift);

  // The relay and the chat client behind the window. UI thread only.
  Relay& Server() { return *relay_; }
  ChatClient& Client() { return *chat_; }

  // How long a connect may take before it fails with the timeout failure.
  // The system alone would try for about two minutes, and nobody waits
  // that long for a host that does not answer.
  static constexpr std::chrono::milliseconds kConnectTimeout{20000};
  // The bound of the next connects. UI thread only.
  std::chrono::milliseconds ConnectTimeout = kConnectTimeout;
  // How long the client's login line or a post may wait for the relay to
  // take it before it fails with the timeout failure and the connection
  // ends as a lost one: the write runs on the UI thread, and a relay that
  // stopped reading must not freeze the window.
  static constexpr std::chrono::milliseconds kWriteTimeout{20000};
  // The write bound of the next connects. UI thread only.
  std::chrono::milliseconds WriteTimeout = kWriteTimeout;
  // While the server runs it is announced on the LAN through Avahi, as
  // natterbox-relay is; tests that must stay off a real LAN turn it off
  // before pressing Server. UI thread only.
  bool Announce = true;
  // A connect is under way. UI thread only.
  bool Connecting() const { return connectWait_.Running(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void ConnectHandlers();
  void StopNetwork() noexcept;
  // Starts (true) or stops the relay; the outcome is Active.
  bool SwitchServer(bool start);
  // Connects to the dialog's host and port; the outcome is Connected, or
  // nothing when the attempt was given up (the button is then up already)
  // or the window closed during it.
  std::optional<bool> ConnectClient();
  // Runs the window while the client's connect attempt runs, saying so in
  // the view; false if the window closed or the user gave up first.
  bool WaitForConnect(ConnectAttempt& attempt, const QString& connectingLine);
  // The window system's urgency hint, while the window is not active.
  void AskForAttention();
  // The view's thread runs what the peers and readers queued for it.
  void RunQueuedWork();

  // RelayView: the relay's changes, applied on the UI thread.
  void AddToView(const std::string& entry) override;
  void AddEntries(const std::vector<std::string>& entries) override;
  void AddUser(const std::string& name) override;
  void SetUser(std::size_t index, const std::string& name) override;
  void DeleteUser(std::size_t index) override;
  // ClientView, whose texts AddToView and AddEntries show as well: the
  // reader's connection was lost.
  void ConnectionLost(const std::string& message) override;

  // Shows or hides LbUser with SplList, keeping the list's width meanwhile.
  void ShowUserList(bool visible);

  // Everything below is the UI thread's alone.
  TSplitter* inputSplit_;  // Splitter1's: the view area above, Panel2 below
  TSplitter* viewSplit_;   // SplList's: MsgView left, LbUser right
  int userListWidth_ = 79;
  std::unique_ptr<Relay> relay_;  // holds ClientList; made by FormCreate
  std::unique_ptr<ChatClient> chat_;
  ConnectWait connectWait_;
  // Its reports are not shown: without Avahi the server serves all the same,
  // and a user who never asked for it needs no word about it.
  discovery::RelayAnnouncer announcer_{nullptr};
  QShortcut* giveUp_;     // Esc, enabled while a connect runs
  bool closing_ = false;  // the window has been closed
  bool shownBefore_ = false;
  unsigned lossesSaid_ = 0;  // lost connections said so far
};

// The main window, set when it is created and valid until the program ends.
extern TFrmNBMain* FrmNBMain;

}  // namespace nb
