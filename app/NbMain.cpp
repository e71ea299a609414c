#include "app/NbMain.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/KeysToInput.h"
#include "app/LocalLines.h"
#include "app/NbAddr.h"
#include "app/UiWaker.h"
#include "app/toolkit/DialogFont.h"
#include "app/toolkit/ErrorBox.h"
#include "app/toolkit/TButton.h"
#include "app/toolkit/TListBox.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"
#include "app/toolkit/TSplitter.h"
#include "app/toolkit/UiTexts.h"
#include "app/toolkit/WireText.h"
#include "client/SyncQueue.h"
#include "discovery/ServiceName.h"
#include "protocol/Conversation.h"
#include "protocol/Errors.h"
#include "protocol/LocalAddresses.h"
#include "protocol/PostText.h"

namespace nb {

TFrmNBMain* FrmNBMain = nullptr;

namespace {

// The stored layout, in pixels at 96 dpi.
constexpr int kClientWidth = 268;
constexpr int kClientHeight = 244;
constexpr int kButtonStripHeight = 26;
constexpr int kInputHeight = 65;
constexpr int kUserListWidth = 79;
constexpr int kPostWidth = 81;
constexpr int kSplitterWidth = 3;
// Neither side of a splitter gets smaller than this; the sized side
// collapses instead.
constexpr int kSplitterMinimum = 30;

// Shows the busy cursor while it lives; the window still takes clicks.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

QWidget* Panel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setAutoFillBackground(true);
  panel->setBackgroundRole(QPalette::Button);
  return panel;
}

}  // namespace

TFrmNBMain::TFrmNBMain() : QWidget(nullptr) {
  FrmNBMain = this;
  setWindowTitle(QStringLiteral("FrmNBMain"));  // replaced by FormCreate
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setFont(DialogFont());
  BuildLayout();
  ConnectHandlers();
  resize(kClientWidth, kClientHeight);
  FormCreate();
}

TFrmNBMain::~TFrmNBMain() {
  StopNetwork();
  FrmNBMain = nullptr;
}

void TFrmNBMain::BuildLayout() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  Panel1 = Panel(this);
  Panel1->setFixedHeight(kButtonStripHeight);
  // The accelerators (Alt+S, Alt+C) are the keyboard's way to the modes, as
  // the buttons take no focus.
  BtnServer = new TSpeedButton(QStringLiteral("&Server"), Panel1);
  BtnServer->setGeometry(0, 0, 73, 25);
  BtnServer->Tag = 0;
  BtnClient = new TSpeedButton(QStringLiteral("&Client"), Panel1);
  BtnClient->setGeometry(73, 0, 73, 25);
  BtnClient->Tag = 1;
  for (TSpeedButton* button : {BtnServer, BtnClient}) {
    button->GroupIndex = 1;
    button->AllowAllUp = true;
  }
  outer->addWidget(Panel1);

  inputSplit_ = new TSplitter(Qt::Vertical, kSplitterMinimum, this);
  inputSplit_->setHandleWidth(kSplitterWidth);
  viewSplit_ = new TSplitter(Qt::Horizontal, kSplitterMinimum, inputSplit_);
  viewSplit_->setHandleWidth(kSplitterWidth);
  viewSplit_->setMinimumHeight(kSplitterMinimum);

  MsgView = new TMemo(viewSplit_);
  MsgView->SetReadOnly(true);
  MsgView->SetMaxLines(TMemo::ViewMaxLines);
  MsgView->setFocusPolicy(Qt::StrongFocus);
  MsgView->setMinimumWidth(kSplitterMinimum);
  LbUser = new TListBox(viewSplit_);
  LbUser->setMinimumWidth(kSplitterMinimum);
  viewSplit_->setCollapsible(0, false);
  viewSplit_->setCollapsible(1, true);
  viewSplit_->setStretchFactor(0, 1);
  viewSplit_->setStretchFactor(1, 0);
  viewSplit_->setSizes({kClientWidth - kUserListWidth - kSplitterWidth, kUserListWidth});
  SplList = viewSplit_->handle(1);

  Panel2 = Panel(inputSplit_);
  Panel2->setMinimumHeight(kSplitterMinimum);
  auto* inputRow = new QHBoxLayout(Panel2);
  inputRow->setContentsMargins(0, 0, 0, 0);
  inputRow->setSpacing(0);
  MsgInput = new TMemo(Panel2);
  MsgInput->WantReturns = false;
  MsgInput->setMinimumHeight(kSplitterMinimum);
  inputRow->addWidget(MsgInput, 1);
  Panel3 = Panel(Panel2);
  Panel3->setFixedWidth(kPostWidth);
  Panel3->installEventFilter(this);
  // No default button: Enter in the input reaches it only through MsgInputKeyDown.
  BtnPost = new TButton(QStringLiteral("&Post"), Panel3);
  inputRow->addWidget(Panel3);

  inputSplit_->setCollapsible(0, false);
  inputSplit_->setCollapsible(1, true);
  inputSplit_->setStretchFactor(0, 1);
  inputSplit_->setStretchFactor(1, 0);
  inputSplit_->setSizes(
      {kClientHeight - kButtonStripHeight - kInputHeight - kSplitterWidth, kInputHeight});
  Splitter1 = inputSplit_->handle(1);
  Splitter1->setCursor(Qt::SplitVCursor);
  outer->addWidget(inputSplit_, 1);

  // Tab runs through the view, the input, the post button and, while it is
  // shown, the user list; mode buttons and splitters never take the focus.
  setTabOrder(MsgView, MsgInput);
  setTabOrder(MsgInput, BtnPost);
  setTabOrder(BtnPost, LbUser);

  auto* keys = new KeysToInput(MsgInput, this);
  keys->Watch(MsgView);
  keys->Watch(LbUser);

  // Esc gives a connect up wherever the focus is; it means nothing else
  // in the window.
  giveUp_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  giveUp_->setEnabled(false);
}

void TFrmNBMain::ConnectHandlers() {
  for (TSpeedButton* button : {BtnServer, BtnClient}) {
    connect(button, &TSpeedButton::Click, this,
            [this, button] { Guarded(this, [&] { BtnCSClick(button); }); });
  }
  connect(BtnPost, &QPushButton::clicked, this, [this] { Guarded(this, [&] { BtnPostClick(); }); });
  connect(MsgInput, &TMemo::KeyDown, this, [this](int key, Qt::KeyboardModifiers shift) {
    Guarded(this, [&] { MsgInputKeyDown(key, shift); });
  });
  connect(giveUp_, &QShortcut::activated, this, [this] { connectWait_.Abandon(); });
}

void TFrmNBMain::FormCreate() {
  LbUser->hide();
  SplList->hide();
  // The registry lives in the relay, which serves IdTCPServer1 from now on;
  // its changes come back to this thread through RunQueuedWork.
  relay_ = std::make_unique<Relay>(IdTCPServer1, static_cast<RelayView&>(*this), [this] {
    QMetaObject::invokeMethod(
        this, [this] { relay_->Deliver(); }, Qt::QueuedConnection);
  });
  BindSyncQueueToEventLoop();  // the readers hand their lines to this thread
  chat_ = std::make_unique<ChatClient>(IdTCPClient1, static_cast<ClientView&>(*this));
  IdTCPClient1.OnConnected = [this] { chat_->IdTCPClient1Connected(); };
  // While a stop waits for the peers, their leave notices still need this
  // thread; so do the readers' calls.
  IdTCPServer1.OnStopWaiting = [this] { RunQueuedWork(); };
  setWindowTitle(uitext::ApplicationTitle.toString() + QStringLiteral(" - ") +
                 FromWire(TIdTCPClient::LocalName()));
}

void TFrmNBMain::RunQueuedWork() {
  relay_->Deliver();
  MainSyncQueue().RunPending();
}

void TFrmNBMain::Panel3Resize() { BtnPost->setGeometry(0, 0, Panel3->width(), Panel3->height()); }

bool TFrmNBMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel3 && event->type() == QEvent::Resize) {
    Guarded(this, [&] { Panel3Resize(); });
  }
  return QWidget::eventFilter(watched, event);
}

void TFrmNBMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownBefore_) return;
  shownBefore_ = true;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  MsgInput->SetFocus();
}

void TFrmNBMain::BtnCSClick(TSpeedButton* Sender) {
  // Pressing Client while its connect runs gives the attempt up, at once and
  // without the dialog; the press that started it then raises the button.
  if (Connecting()) {
    if (Sender == BtnClient) connectWait_.Abandon();
    return;
  }
  const bool server = Sender->Tag == 0;
  const bool down = Sender->Down();
  FrmAddr->EdtIP->setEnabled(!server);
  const unsigned lossesBefore = lossesSaid_;
  if (FrmAddr->ShowModal() != TFrmAddr::mrOk) {
    // Cancel gives the button back its state, unless the connection it
    // stood for was lost while the dialog was up.
    const bool lostMeanwhile = !server && lossesSaid_ != lossesBefore;
    Sender->SetDown(!Sender->Down() && !lostMeanwhile);
    return;
  }
  bool outcome;
  try {
    if (server) {
      outcome = SwitchServer(down);
    } else if (down) {
      const std::optional<bool> connected = ConnectClient();
      if (!connected) return;  // given up, or the window closed meanwhile
      outcome = *connected;
    } else {
      chat_->Disconnect();
      outcome = IdTCPClient1.Connected();
    }
  } catch (...) {
    // A button left down after a failed start or connect would say that
    // something runs; it shows what does, so the next press tries again.
    // (A client still connected, which refused the connect, stays down.)
    if (down) Sender->SetDown(server ? IdTCPServer1.Active() : IdTCPClient1.Connected());
    throw;
  }
  ShowUserList(outcome && server);
  Sender->SetDown(outcome);
}

bool TFrmNBMain::SwitchServer(bool start) {
  const bool wasActive = IdTCPServer1.Active();
  if (start) {
    const int port = FrmAddr->EdtPort->Value();
    IdTCPServer1.DefaultPort = port;
    IdTCPServer1.Bindings.Clear();
    IdTCPServer1.Bindings.Add().Port = port;
  }
  // A server that still listens is not restarted: Active is already true,
  // and the binding in use stays in use.
  IdTCPServer1.SetActive(start);
  const bool active = IdTCPServer1.Active();
  // The port may be one the system picked: the operator needs it, and the
  // machine's addresses, to tell the others where to connect.
  if (active && !wasActive) {
    MsgView->Add(ListeningLine(IdTCPServer1.Bindings[0].Port, LocalIPv4Addresses()));
    if (Announce) announcer_.Start(discovery::DefaultServiceName(), IdTCPServer1.Bindings[0].Port);
  }
  if (!active) announcer_.Stop();
  return active;
}

std::optional<bool> TFrmNBMain::ConnectClient() {
  const QString host = FrmAddr->EdtIP->text();
  const int port = FrmAddr->EdtPort->Value();
  IdTCPClient1.Host = ToWire(host);
  IdTCPClient1.Port = port;
  IdTCPClient1.WriteTimeout = WriteTimeout;
  const bool ended = chat_->Connect(ConnectTimeout, [&](ConnectAttempt& attempt) {
    return WaitForConnect(attempt, ConnectingLine(host, port));
  });
  if (ended) return IdTCPClient1.Connected();
  // Given up by the user: nothing was started, and the list stays as it was.
  if (!closing_) {
    MsgView->Add(GaveUpLine(host, port));
    BtnClient->SetDown(false);
  }
  return std::nullopt;
}

bool TFrmNBMain::WaitForConnect(ConnectAttempt& attempt, const QString& connectingLine) {
  // Another mode change or a post now would act on a connection half made;
  // they wait until this attempt has ended. Client and Esc give it up.
  QWidget* const starters[] = {BtnServer, BtnPost};
  for (QWidget* control : starters) control->setEnabled(false);
  giveUp_->setEnabled(true);
  MsgView->Add(connectingLine);
  bool ended;
  {
    BusyCursor busy;
    ended = connectWait_.Run(attempt);
  }
  giveUp_->setEnabled(false);
  for (QWidget* control : starters) control->setEnabled(true);
  return ended;
}

void TFrmNBMain::closeEvent(QCloseEvent* event) {
  // The program ends with the window, and a connect under way with it.
  closing_ = true;
  connectWait_.Abandon();
  announcer_.Stop();  // withdrawn from the LAN before the server's stop begins
  QWidget::closeEvent(event);
}

void TFrmNBMain::ShowUserList(bool visible) {
  if (!visible && LbUser->isVisible()) userListWidth_ = viewSplit_->SizedExtent();
  const bool opening = visible && !LbUser->isVisible();
  LbUser->setVisible(visible);
  SplList->setVisible(visible);
  // A list shown again has the width it had; the splitter alone would give
  // it whatever is left.
  if (opening) viewSplit_->SetSizedExtent(userListWidth_);
}

void TFrmNBMain::BtnPostClick() {
  // The input's own lines, in the form that the relay's decoding turns back
  // into exactly those lines; the operator's post takes the same way through
  // Broadcast. A post too long for the relay or its readers is refused here,
  // before it can cost anybody the connection; the text stays in the input.
  if (BtnServer->Down()) {
    const std::string line = PostLine(ToWireLines(MsgInput->Text()));
    CheckPostFits(conv::SystemName, line);
    relay_->Broadcast(conv::SystemName, line);
    MsgInput->Clear();
    MsgView->ScrollToEnd();
  } else if (BtnClient->Down()) {
    const std::string line = PostLine(ToWireLines(MsgInput->Text()));
    CheckPostFits(chat_->LoginName(), line);
    // A post that timed out has ended the connection and said so; the text
    // stays for the next one.
    if (!chat_->Post(line)) return;
    MsgInput->Clear();
    MsgInput->SetFocus();
    // The post comes back from the relay; the user looks for it at the end.
    MsgView->ScrollToEnd();
  }
}

void TFrmNBMain::MsgInputKeyDown(int key, Qt::KeyboardModifiers shift) {
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (enter && (shift & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) == 0) {
    BtnPost->click();
  }
}

void TFrmNBMain::AddToView(const std::string& entry) {
  MsgView->Add(FromWire(entry));
  AskForAttention();
}
void TFrmNBMain::AddEntries(const std::vector<std::string>& entries) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(entries.size()));
  for (const std::string& entry : entries) texts.push_back(FromWire(entry));
  MsgView->AddMany(texts);
  AskForAttention();
}
void TFrmNBMain::AskForAttention() {
  // A line that arrives while the user looks elsewhere leaves a trace in the
  // task bar, as in chat programs; the window system clears it once the
  // window is active again.
  if (!isActiveWindow()) QApplication::alert(this);
}
void TFrmNBMain::ConnectionLost(const std::string& message) {
  ++lossesSaid_;
  BtnClient->SetDown(false);
  // The box waits for the user, and the reader waits for this call: it is
  // shown from the event loop once this has returned. Whatever was typed
  // stays in the input for the next connection.
  QMetaObject::invokeMethod(
      this, [this, message] { ShowErrorMessage(this, message); }, Qt::QueuedConnection);
}
void TFrmNBMain::AddUser(const std::string& name) { LbUser->Add(FromWire(name)); }
void TFrmNBMain::SetUser(std::size_t index, const std::string& name) {
  LbUser->SetItem(static_cast<int>(index), FromWire(name));
}
void TFrmNBMain::DeleteUser(std::size_t index) { LbUser->Delete(static_cast<int>(index)); }

void TFrmNBMain::StopNetwork() noexcept {
  // The components stop while the controls still exist: the peers' leave
  // notices and the readers' last calls are run here as the stop waits,
  // however many rounds it takes.
  announcer_.Stop();
  IdTCPServer1.StopAndWait();
  RunQueuedWork();
  chat_->StopReaders();
  relay_->Deliver();
  chat_->DetachView();
}

}  // namespace nb
