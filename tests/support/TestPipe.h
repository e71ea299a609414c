#pragma once
// A pipe whose write end blocks, as standard output and standard error do,
// and whose read end a test drains without waiting.

#include <string>

namespace nb::test {

class TestPipe {
 public:
  TestPipe();
  ~TestPipe();
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  int ReadEnd() const noexcept { return fds_[0]; }
  int WriteEnd() const noexcept { return fds_[1]; }
  // Fills the pipe to the last byte, as a reader that stopped leaves it.
  void Fill() const;
  // Appends whatever the pipe holds now.
  void Drain(std::string& into) const;
  std::string Drain() const;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace nb::test
