// The widgets need a QApplication for the whole run, so the toolkit tests
// bring their own main instead of gtest_main. The window's tests drive
// product threads too, so there a reported thread failure fails the test.

#include <gtest/gtest.h>

#include <QApplication>

#ifdef NB_TEST_ERROR_REPORTS
#include "support/ErrorReports.h"
#endif

int main(int argc, char** argv) {
  // Headless unless a platform is asked for; test discovery runs the
  // program without the tests' environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
#ifdef NB_TEST_ERROR_REPORTS
  nb::test::FailTestsOnReportedErrors();
#endif
  return RUN_ALL_TESTS();
}
