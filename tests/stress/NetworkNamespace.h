#pragma once
// A network namespace of the test's own, joined to this one by a veth pair
// on a /30 of 10.231.0.0/16: a client placed inside can be cut off (its link
// set down) without a FIN or an RST, as when a machine loses power or its
// cable. Removed again, with its veth pair, when the object goes.

#include <optional>
#include <string>
#include <vector>

namespace nb::test {

class NetworkNamespace {
 public:
  // A namespace, or nullopt with why set (no `ip`, not allowed, ...).
  static std::optional<NetworkNamespace> Create(std::string& why);
  NetworkNamespace(NetworkNamespace&& other) noexcept;
  NetworkNamespace& operator=(NetworkNamespace&&) = delete;
  ~NetworkNamespace();

  const std::string& Name() const noexcept { return name_; }
  // The address of this side (where the relay listens too) and of the
  // namespace side.
  const std::string& OuterAddress() const noexcept { return outerAddress_; }
  const std::string& InnerAddress() const noexcept { return innerAddress_; }
  // argv run inside the namespace (for a ChildProcess).
  std::vector<std::string> Inside(const std::vector<std::string>& argv) const;
  // Sets the namespace side of the link down: nothing gets in or out any
  // more, and nobody is told. True if it worked.
  bool CutOff() const;

 private:
  NetworkNamespace(std::string name, std::string outerLink, std::string innerLink, int subnet);

  std::string name_;
  std::string outerLink_;
  std::string innerLink_;
  std::string outerAddress_;
  std::string innerAddress_;
  bool owned_ = true;
};

}  // namespace nb::test
