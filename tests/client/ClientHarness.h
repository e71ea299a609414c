#pragma once
// A chat client wired as the main window wires it, against a scripted server
// on loopback. The test thread plays the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/ChatClient.h"
#include "client/ClientView.h"
#include "client/SyncQueue.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"

namespace nb::test {

using Texts = std::vector<std::string>;

// Records what the reader shows, how many hand-overs it took, and the
// losses it reports; throws for the text failOn, unless that is empty (an
// empty line is a text like any other).
class RecordingView : public ClientView {
 public:
  void AddToView(const std::string& text) override {
    if (!failOn.empty() && text == failOn) throw std::runtime_error("view failed");
    texts.push_back(text);
  }
  void AddEntries(const Texts& batch) override {
    batches.push_back(batch.size());
    ClientView::AddEntries(batch);
  }
  void ConnectionLost(const std::string& message) override { lost.push_back(message); }

  Texts texts;                       // the UI thread only
  std::vector<std::size_t> batches;  // the UI thread only: the size of each hand-over
  Texts lost;                        // the UI thread only
  std::string failOn;                // the UI thread only; empty: never fail
};

class ClientHarness : public ::testing::Test {
 protected:
  ClientHarness() {
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    client.OnConnected = [this] { chat.IdTCPClient1Connected(); };
  }

  // Connects, accepts the far end and reads the login line off it.
  RawPeer Connect() {
    chat.Connect();
    RawPeer far = listener.Accept();
    EXPECT_TRUE(far.Valid());
    EXPECT_EQ(far.ReadLine(), TIdTCPClient::LocalName() + "\r\n");
    return far;
  }

  // Runs the queued calls until the view holds count texts.
  bool Shown(std::size_t count) {
    return queue.WaitWhileRunning([&] { return view.texts.size() >= count; },
                                  std::chrono::seconds(5));
  }

  // Declared so that the client goes first: its readers end while the view,
  // the connection and the queue are all still there.
  SyncQueue queue;
  LoopbackListener listener;
  TIdTCPClient client;
  RecordingView view;
  ChatClient chat{client, view, queue};
};

}  // namespace nb::test
