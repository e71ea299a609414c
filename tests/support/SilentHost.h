#pragma once
// A host that does not answer, on 127.0.0.1: a listener whose accept queue
// is full of connections nobody accepts. The system drops every further
// connect request it gets, so a connect to it hangs until it gives up, as
// one to a machine that is switched off does.

namespace nb::test {

class SilentHost {
 public:
  SilentHost();
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;

  int Port() const noexcept { return port_; }

 private:
  int port_ = 0;
  int listener_ = -1;
  int queued_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // the connections filling its queue
};

}  // namespace nb::test
