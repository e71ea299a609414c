/*
 * Checks that ReportCurrentException passes its place name and the caught exception's message to
 * the installed handler, and uses a fixed text when the thrown value is not a std::exception. It
 * also checks that a handler that throws, or no handler at all, never lets an exception escape the
 * call. The fixture installs a collecting handler in SetUp and restores the previous one in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"

namespace nb {
namespace {

struct Report {
  std::string where;
  std::string what;
};

// Collects reports for the test's length, then puts back the handler the
// test program runs with.
class ErrorHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetErrorHandler returns the handler it replaces; that one is kept so TearDown can restore
    // it.
    previous_ = SetErrorHandler([this](std::string_view where, std::string_view what) {
      reports_.push_back({std::string(where), std::string(what)});
    });
  }
  void TearDown() override { SetErrorHandler(previous_); }

  std::vector<Report> reports_;
  ErrorHandler previous_;
};

TEST_F(ErrorHookTest, HandsOnWhereAndWhatOfTheCaughtException) {
  try {
    throw std::logic_error("handler bug");
  } catch (...) {
    ReportCurrentException("peer thread");
  }
  try {
    throw 42;
  } catch (...) {
    ReportCurrentException("writer");
  }
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].where, "peer thread");
  EXPECT_EQ(reports_[0].what, "handler bug");
  EXPECT_EQ(reports_[1].where, "writer");
  EXPECT_EQ(reports_[1].what, "an exception that is not a std::exception");
}

TEST_F(ErrorHookTest, AThrowingOrEmptyHandlerIsHarmless) {
  // mine is the fixture's collector, put back at the end so TearDown still restores the right
  // handler; reports_ stays empty because the collector was not installed during either throw.
  ErrorHandler mine = SetErrorHandler(
      [](std::string_view, std::string_view) { throw std::runtime_error("handler fails too"); });
  try {
    throw std::runtime_error("x");
  } catch (...) {
    EXPECT_NO_THROW(ReportCurrentException("sender"));
  }
  SetErrorHandler(nullptr);
  try {
    throw std::runtime_error("y");
  } catch (...) {
    EXPECT_NO_THROW(ReportCurrentException("sender"));
  }
  SetErrorHandler(mine);
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace nb
