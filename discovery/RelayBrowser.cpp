#include "discovery/RelayBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>

#include <string>
#include <utility>

#include "discovery/ServiceTypes.h"
#include "protocol/ErrorHook.h"

namespace nb::discovery {

// Avahi's C callbacks, handed on to the browser whose pointer they carry.
// All run on the browser's thread. No exception may cross Avahi's C frames:
// one that reaches a callback's top is reported (protocol/ErrorHook.h), and
// the loop goes on.
struct BrowserCallbacks {
  static void Client(AvahiClient* client, AvahiClientState state, void* data) try {
    auto* self = static_cast<RelayBrowser*>(data);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        // May come from inside avahi_client_new, before client_ is set.
        self->Browse(client);
        break;
      case AVAHI_CLIENT_CONNECTING:
        // The daemon went away, and what it had found with it; a new
        // browser starts once it runs again.
        if (self->browser_) avahi_service_browser_free(self->browser_);
        self->browser_ = nullptr;
        for (auto& [key, resolver] : self->resolving_) avahi_service_resolver_free(resolver);
        self->Forget();
        break;
      case AVAHI_CLIENT_FAILURE:
        if (client == self->client_) self->ClientFailed(avahi_client_errno(client));
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        break;
    }
  } catch (...) {
    ReportCurrentException("relay browser");
  }

  static void Browser(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                      AvahiBrowserEvent event, const char* name, const char*, const char* domain,
                      AvahiLookupResultFlags, void* data) try {
    auto* self = static_cast<RelayBrowser*>(data);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        self->Resolve({interface, protocol, name, domain});
        break;
      case AVAHI_BROWSER_REMOVE:
        self->Removed({interface, protocol, name, domain});
        break;
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_FAILURE:  // the client's failure follows, and is handled there
        break;
    }
  } catch (...) {
    ReportCurrentException("relay browser");
  }

  static void Resolver(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiResolverEvent event, const char* name, const char*, const char* domain,
                       const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                       AvahiLookupResultFlags, void* data) try {
    auto* self = static_cast<RelayBrowser*>(data);
    const RelayBrowser::Key key{interface, protocol, name, domain};
    if (event != AVAHI_RESOLVER_FOUND || address == nullptr) {
      // Gone before it answered, or it never will: a later announcement
      // is browsed anew.
      self->Removed(key);
      return;
    }
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    self->Resolved(key, FoundRelay{name, text, port});
  } catch (...) {
    ReportCurrentException("relay browser");
  }
};

RelayBrowser::RelayBrowser(Report report) : report_(std::move(report)) {}

RelayBrowser::~RelayBrowser() { Stop(); }

void RelayBrowser::Start() {
  // Even the first connect runs on Avahi's thread: talking to the bus may
  // take a while, and the owning thread is often a window's. Without a
  // thread nothing is found, as without Avahi.
  if (!loop_.Running()) loop_.Start();
}

void RelayBrowser::Stop() {
  // The client frees its browser and resolvers.
  loop_.Stop([this] {
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    browser_ = nullptr;
  });
  resolving_.clear();
  found_.clear();
  seen_.clear();
}

void RelayBrowser::Connect() {
  // A failed client is done for (see RelayAnnouncer::Connect); freed here,
  // outside its own callbacks, with its browser and resolvers.
  if (client_) avahi_client_free(client_);
  client_ = nullptr;
  browser_ = nullptr;
  Forget();
  int error = 0;
  AvahiClient* client =
      avahi_client_new(loop_.Api(), AVAHI_CLIENT_NO_FAIL, BrowserCallbacks::Client, this, &error);
  if (!client) {
    loop_.RetryIn(AvahiLoop::kRetryMs);  // no system bus
    return;
  }
  client_ = client;
  if (avahi_client_get_state(client) == AVAHI_CLIENT_FAILURE) {
    ClientFailed(avahi_client_errno(client));
  }
}

void RelayBrowser::Browse(AvahiClient* client) {
  if (browser_) return;
  // IPv4 only: the relay's address goes into the window's host field, and
  // the relay takes IPv4 connections.
  const std::string type(kChatServiceType);
  browser_ =
      avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(), nullptr,
                                AvahiLookupFlags{}, BrowserCallbacks::Browser, this);
  if (!browser_) loop_.RetryIn(AvahiLoop::kRetryMs);
}

void RelayBrowser::ClientFailed(int error) {
  // The client's browser and resolvers go with it in Connect.
  Forget();
  loop_.RetryIn(error == AVAHI_ERR_DISCONNECTED ? 0 : AvahiLoop::kRetryMs);
}

void RelayBrowser::Forget() {
  resolving_.clear();
  const std::map<FoundRelay, int> seen = std::exchange(seen_, {});
  found_.clear();
  for (const auto& [relay, count] : seen) {
    if (report_) report_(Change::Removed, relay);
  }
}

void RelayBrowser::Resolve(const Key& key) {
  if (!client_ || resolving_.contains(key) || found_.contains(key)) return;
  const std::string type(kChatServiceType);
  AvahiServiceResolver* resolver = avahi_service_resolver_new(
      client_, std::get<0>(key), std::get<1>(key), std::get<2>(key).c_str(), type.c_str(),
      std::get<3>(key).c_str(), AVAHI_PROTO_INET, AvahiLookupFlags{}, BrowserCallbacks::Resolver,
      this);
  if (resolver) resolving_.emplace(key, resolver);
}

void RelayBrowser::Resolved(const Key& key, FoundRelay relay) {
  if (auto pending = resolving_.find(key); pending != resolving_.end()) {
    avahi_service_resolver_free(pending->second);
    resolving_.erase(pending);
  }
  if (found_.contains(key)) return;
  found_.emplace(key, relay);
  if (++seen_[relay] == 1 && report_) report_(Change::Found, relay);
}

void RelayBrowser::Removed(const Key& key) {
  if (auto pending = resolving_.find(key); pending != resolving_.end()) {
    avahi_service_resolver_free(pending->second);
    resolving_.erase(pending);
  }
  auto found = found_.find(key);
  if (found == found_.end()) return;
  const FoundRelay relay = found->second;
  found_.erase(found);
  if (--seen_[relay] > 0) return;
  seen_.erase(relay);
  if (report_) report_(Change::Removed, relay);
}

}  // namespace nb::discovery
