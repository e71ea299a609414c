/*
 * Finds the interface that carries a bind address by scanning the system's IPv4 interface
 * addresses.
 */
#include "discovery/BindInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace nb::discovery {

int BindInterface(const std::string& bind) {
  if (bind.empty()) return kAllInterfaces;
  in_addr wanted{};
  if (inet_pton(AF_INET, bind.c_str(), &wanted) != 1) return kNoInterface;
  // The top byte is the first dotted part, so every 127.x.x.x address counts as loopback.
  if ((ntohl(wanted.s_addr) >> 24) == 127) return kNoInterface;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return kNoInterface;
  int index = kNoInterface;
  for (const ifaddrs* entry = list; entry != nullptr && index == kNoInterface;
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != wanted.s_addr) {
      continue;
    }
    // if_nametoindex returns 0 on failure, which equals kNoInterface, so the search then goes on.
    index = static_cast<int>(if_nametoindex(entry->ifa_name));
  }
  freeifaddrs(list);
  return index;
}

}  // namespace nb::discovery
