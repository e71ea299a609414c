// The desktop program answers --version without opening a window.

#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"

namespace nb::test {
namespace {

TEST(Version, IsTheProjectsVersion) {
  ChildProcess natterbox({NB_APP_PATH, "--version"});
  EXPECT_EQ(natterbox.ReadOutputLine(), std::string("natterbox ") + NB_VERSION + "\n");
  EXPECT_EQ(natterbox.Wait(), 0);
}

}  // namespace
}  // namespace nb::test
