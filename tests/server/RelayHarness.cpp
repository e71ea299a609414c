/*
 * Runs a relay on loopback for tests. Each constructor adds the chat binding first, then calls
 * Start, which activates the server and reads back the chosen port. Pump applies the relay's
 * queued view changes on the calling thread.
 */
#include "RelayHarness.h"

#include <algorithm>
#include <stdexcept>

#include "server/WebPage.h"
#include "support/WaitFor.h"

namespace nb::test {

RelayHarness::RelayHarness(std::chrono::milliseconds writeBound) {
  server.Bindings.Add().IP = "127.0.0.1";
  server.PeerWriteTimeout = writeBound;
  Start();
}

RelayHarness::RelayHarness(WithWeb withWeb) {
  server.Bindings.Add().IP = "127.0.0.1";
  TIdTCPServer::Binding& web = server.Bindings.Add();
  web.IP = "127.0.0.1";
  // Port 0 lets the system pick; the picked port is read back from binding 1 after Start.
  web.Port = 0;
  web.Kind = TIdTCPServer::BindingKind::Web;
  server.WebOrigins = {kOtherOrigin};
  server.OnWebRequest = WebPageResponse;
  server.WebRequestTimeout = withWeb.requestTimeout;
  server.PeerWriteTimeout = withWeb.writeBound;
  Start();
  webPort_ = server.Bindings[1].Port;
}

void RelayHarness::Start() {
  server.SetActive(true);
  port_ = server.Bindings[0].Port;
  // The test thread stands in for the view's thread, so while the server waits during a stop it
  // pumps the view here.
  server.OnStopWaiting = [this] { Pump(); };
}

RelayHarness::~RelayHarness() { Stop(); }

bool RelayHarness::WaitForEntry(const std::string& entry) {
  return WaitFor([&] {
    Pump();
    return std::find(view.entries.begin(), view.entries.end(), entry) != view.entries.end();
  });
}

void RelayHarness::Stop() {
  server.SetActive(false);
  // Applies what the relay queued for the view while stopping, such as leave notices.
  Pump();
}

RawPeer RelayHarness::Login(const std::string& name) {
  RawPeer client = RawPeer::Connect(port_);
  if (client.ReadLine() != "Natterbx connection established...\r\n") {
    throw std::runtime_error("no greeting");
  }
  client.Send(name + "\r\n");
  // Join notices of others may come first; the welcome ends the login.
  for (std::string line; (line = client.ReadLine()) != "Welcome to the Natterbox.\r\n";) {
    // An empty line means the connection ended before the welcome arrived.
    if (line.empty()) throw std::runtime_error("no welcome for " + name);
  }
  return client;
}

}  // namespace nb::test
