/*
 * Sets up and tears down a private network namespace linked to the host by a veth pair, driving
 * everything through the `ip` command. Run executes each command in turn. Create builds the
 * namespace, then the veth pair, then brings up both ends. The destructor removes what Create
 * made, but only while owned_ is set; a move clears that flag on the source. Inside and CutOff
 * wrap commands so they run inside the namespace.
 */
#include "stress/NetworkNamespace.h"

#include <unistd.h>

#include <stdexcept>

#include "support/ChildProcess.h"

namespace nb::test {

namespace {

// Runs a command to its end; its exit status (-1 if it could not run or was
// killed) and its first line on standard error.
int Run(const std::vector<std::string>& argv, std::string* error = nullptr) {
  // A command that cannot be started or read throws std::runtime_error; that message becomes the
  // error text and the result is -1.
  try {
    ChildProcess command(argv);
    command.CloseInput();
    const std::string line = command.ReadErrorLine(std::chrono::seconds(10));
    if (error)
      *error = line.empty() || line.back() != '\n' ? line : line.substr(0, line.size() - 1);
    // A command still running after ten seconds gives no status, so it counts as -1.
    return command.Wait(std::chrono::seconds(10)).value_or(-1);
  } catch (const std::runtime_error& e) {
    if (error) *error = e.what();
    return -1;
  }
}

}  // namespace

std::optional<NetworkNamespace> NetworkNamespace::Create(std::string& why) {
  // Adding a namespace and a veth pair needs root, so without it Create gives up before running
  // any command.
  if (::geteuid() != 0) {
    why = "network namespaces need root";
    return std::nullopt;
  }
  const int pid = static_cast<int>(::getpid());
  // The pid makes the names unique per test process. For pid 12345 the names are nbtest12345,
  // nbo12345 and nbi12345.
  const std::string name = "nbtest" + std::to_string(pid);
  std::string error;
  if (Run({"ip", "netns", "add", name}, &error) != 0) {
    why = "`ip netns add` failed: " + error;
    return std::nullopt;
  }
  // From here on the destructor cleans up whatever got made.
  const int subnet = pid % 250 + 1;
  NetworkNamespace ns(name, "nbo" + std::to_string(pid), "nbi" + std::to_string(pid), subnet);
  // The order matters. The pair must exist before either end gets an address or is set up. The
  // peer is created directly inside the namespace, so its two steps have to run through Inside.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "add", ns.outerLink_, "type", "veth", "peer", "name", ns.innerLink_, "netns",
       name},
      {"ip", "addr", "add", ns.outerAddress_ + "/30", "dev", ns.outerLink_},
      {"ip", "link", "set", ns.outerLink_, "up"},
      ns.Inside({"ip", "addr", "add", ns.innerAddress_ + "/30", "dev", ns.innerLink_}),
      ns.Inside({"ip", "link", "set", ns.innerLink_, "up"}),
  };
  for (const auto& step : steps) {
    if (Run(step, &error) != 0) {
      // Only the first three words are quoted. For the Inside steps that is "ip netns exec".
      why = "`" + step[0] + " " + step[1] + " " + step[2] + "` failed: " + error;
      return std::nullopt;
    }
  }
  // Returning moves ns into the optional, and the move clears owned_ on this local. Only the
  // returned object deletes the namespace.
  return ns;
}

NetworkNamespace::NetworkNamespace(std::string name, std::string outerLink, std::string innerLink,
                                   int subnet)
    : name_(std::move(name)),
      outerLink_(std::move(outerLink)),
      innerLink_(std::move(innerLink)),
      outerAddress_("10.231." + std::to_string(subnet) + ".1"),
      innerAddress_("10.231." + std::to_string(subnet) + ".2") {}

NetworkNamespace::NetworkNamespace(NetworkNamespace&& other) noexcept
    : name_(std::move(other.name_)),
      outerLink_(std::move(other.outerLink_)),
      innerLink_(std::move(other.innerLink_)),
      outerAddress_(std::move(other.outerAddress_)),
      innerAddress_(std::move(other.innerAddress_)),
      owned_(other.owned_) {
  // Without this, the moved-from object's destructor would delete the namespace the new object
  // still uses.
  other.owned_ = false;
}

NetworkNamespace::~NetworkNamespace() {
  if (!owned_) return;
  // Deleting one end of a veth pair deletes both; the namespace goes once
  // nothing runs in it any more.
  Run({"ip", "link", "del", outerLink_});
  Run({"ip", "netns", "del", name_});
}

std::vector<std::string> NetworkNamespace::Inside(const std::vector<std::string>& argv) const {
  // For example, {"ping", "x"} becomes {"ip", "netns", "exec", name_, "ping", "x"}.
  std::vector<std::string> inside{"ip", "netns", "exec", name_};
  inside.insert(inside.end(), argv.begin(), argv.end());
  return inside;
}

bool NetworkNamespace::CutOff() const {
  // The inner link lives in the namespace, so the command has to run there.
  return Run(Inside({"ip", "link", "set", innerLink_, "down"})) == 0;
}

}  // namespace nb::test
