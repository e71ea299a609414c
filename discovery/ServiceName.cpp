#include "discovery/ServiceName.h"

#include <unistd.h>

namespace nb::discovery {

std::string DefaultServiceName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Natterbox";
  std::string name = host;
  // A fully qualified host name would put the domain into a name that the
  // browsing side shows as a label; the LAN knows the machine by its first part.
  name.resize(name.find('.') == std::string::npos ? name.size() : name.find('.'));
  return "Natterbox on " + name;
}

}  // namespace nb::discovery
