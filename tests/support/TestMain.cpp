// The main of the test programs that drive product threads: as gtest_main,
// but an exception reported from the top of a thread fails the running test.

#include <gtest/gtest.h>

#include "support/ErrorReports.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  nb::test::FailTestsOnReportedErrors();
  return RUN_ALL_TESTS();
}
