#include "discovery/RelayAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <string>
#include <utility>

#include "discovery/AnnounceTexts.h"
#include "discovery/BindInterface.h"
#include "discovery/ServiceTypes.h"
#include "protocol/ErrorHook.h"

namespace nb::discovery {

namespace {

static_assert(kAllInterfaces == AVAHI_IF_UNSPEC);

std::string Refused(int error) { return std::string(text::ServiceRefused) + avahi_strerror(error); }

}  // namespace

// Avahi's C callbacks, handed on to the announcer whose pointer they carry.
// All run on the announcer's thread. No exception may cross Avahi's C frames:
// one that reaches a callback's top is reported (protocol/ErrorHook.h), and
// the loop goes on.
struct AvahiCallbacks {
  static void Client(AvahiClient* client, AvahiClientState state, void* data) try {
    auto* self = static_cast<RelayAnnouncer*>(data);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        // May come from inside avahi_client_new, before client_ is set.
        self->Publish(client);
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        // The daemon is (re)claiming the host name; records added now would
        // carry the old one. Running comes next and publishes again.
        if (self->group_) avahi_entry_group_reset(self->group_);
        break;
      case AVAHI_CLIENT_CONNECTING:
        // No daemon (at start, or it went away): our entries went with it.
        if (self->group_) avahi_entry_group_free(self->group_);
        self->group_ = nullptr;
        self->Say(RelayAnnouncer::State::NotAnnounced, std::string(text::DaemonNotRunning));
        break;
      case AVAHI_CLIENT_FAILURE:
        // During avahi_client_new the failure shows in what it returns.
        if (client == self->client_) self->ClientFailed(avahi_client_errno(client));
        break;
    }
  } catch (...) {
    ReportCurrentException("announcer");
  }

  static void Group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) try {
    auto* self = static_cast<RelayAnnouncer*>(data);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->Say(RelayAnnouncer::State::Announced, self->name_);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another machine on the LAN announces this name already.
        self->Rename();
        avahi_entry_group_reset(group);
        self->Publish(avahi_entry_group_get_client(group));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->Say(RelayAnnouncer::State::NotAnnounced,
                  Refused(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  } catch (...) {
    ReportCurrentException("announcer");
  }
};

RelayAnnouncer::RelayAnnouncer(Report report) : report_(std::move(report)) {}

RelayAnnouncer::~RelayAnnouncer() { Stop(); }

void RelayAnnouncer::Start(std::string name, int chatPort, int webPort, int interface) {
  if (loop_.Running()) return;
  name_ = std::move(name);
  chatPort_ = chatPort;
  webPort_ = webPort;
  interface_ = interface;
  said_ = false;
  if (!loop_.Start()) Say(State::NotAnnounced, std::string(text::NoPollThread));
}

void RelayAnnouncer::Stop() {
  // Freeing the client frees its entry group, and the daemon withdraws the
  // services from the LAN with goodbye packets.
  loop_.Stop([this] {
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    group_ = nullptr;
  });
}

void RelayAnnouncer::Connect() {
  // A client that failed is done for: with AVAHI_CLIENT_NO_FAIL it waits
  // for a daemon that is missing at the start, but not for one that goes
  // away later or for the bus. Freed here, outside its own callbacks.
  if (client_) avahi_client_free(client_);
  client_ = nullptr;
  group_ = nullptr;
  int error = 0;
  AvahiClient* client =
      avahi_client_new(loop_.Api(), AVAHI_CLIENT_NO_FAIL, AvahiCallbacks::Client, this, &error);
  if (!client) {
    // No system bus: even NO_FAIL gives up at once, and Avahi calls that
    // "daemon not running". Ask again later.
    Unreachable(error);
    return;
  }
  client_ = client;
  if (avahi_client_get_state(client) == AVAHI_CLIENT_FAILURE) {
    ClientFailed(avahi_client_errno(client));
  }
}

void RelayAnnouncer::ClientFailed(int error) {
  group_ = nullptr;  // goes with the client
  if (error == AVAHI_ERR_DISCONNECTED) {
    // The daemon or the bus went away: a new client waits for the next one.
    Say(State::NotAnnounced, std::string(text::DaemonNotRunning));
    loop_.RetryIn(0);
    return;
  }
  Unreachable(error);
}

void RelayAnnouncer::Unreachable(int error) {
  Say(State::NotAnnounced, error == AVAHI_ERR_NO_DAEMON
                               ? std::string(text::NoSystemBus)
                               : std::string(text::AvahiUnreachable) + avahi_strerror(error));
  loop_.RetryIn(AvahiLoop::kRetryMs);
}

void RelayAnnouncer::Publish(AvahiClient* client) {
  if (!group_) group_ = avahi_entry_group_new(client, AvahiCallbacks::Group, this);
  if (!group_) {
    Say(State::NotAnnounced, Refused(avahi_client_errno(client)));
    return;
  }
  if (!avahi_entry_group_is_empty(group_)) return;  // announced already
  int result = AddServices();
  // A clash with a service of this machine shows at once (two relays on
  // one machine); one with another machine comes later, as a collision.
  while (result == AVAHI_ERR_COLLISION) {
    Rename();
    avahi_entry_group_reset(group_);
    result = AddServices();
  }
  if (result >= 0) result = avahi_entry_group_commit(group_);
  if (result < 0) {
    avahi_entry_group_reset(group_);
    Say(State::NotAnnounced, Refused(result));
  }
}

int RelayAnnouncer::AddServices() {
  const std::string chatType(kChatServiceType);
  int result = avahi_entry_group_add_service(
      group_, interface_, AVAHI_PROTO_INET, AvahiPublishFlags{}, name_.c_str(), chatType.c_str(),
      nullptr, nullptr, static_cast<uint16_t>(chatPort_), nullptr);
  if (result < 0 || webPort_ < 0) return result;
  const std::string webType(kWebServiceType);
  const std::string path(kWebPathRecord);
  return avahi_entry_group_add_service(group_, interface_, AVAHI_PROTO_INET, AvahiPublishFlags{},
                                       name_.c_str(), webType.c_str(), nullptr, nullptr,
                                       static_cast<uint16_t>(webPort_), path.c_str(), nullptr);
}

void RelayAnnouncer::Rename() {
  char* next = avahi_alternative_service_name(name_.c_str());
  name_ = next;
  avahi_free(next);
}

void RelayAnnouncer::Say(State state, std::string text) {
  if (said_ && state == lastState_ && text == lastText_) return;
  said_ = true;
  lastState_ = state;
  lastText_ = std::move(text);
  if (report_) report_(state, lastText_);
}

}  // namespace nb::discovery
