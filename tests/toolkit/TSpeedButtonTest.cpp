#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "app/toolkit/TSpeedButton.h"

namespace nb {
namespace {

// Two mode buttons of one group, as the main window has them, and a field
// that holds the focus.
class SpeedButtonGroup : public ::testing::Test {
 protected:
  SpeedButtonGroup() {
    for (TSpeedButton* button : {&server_, &client_}) {
      button->GroupIndex = 1;
      button->AllowAllUp = true;
      QObject::connect(button, &TSpeedButton::Click, button, [this, button] {
        // What a handler sees: the state after the flip, of both buttons.
        events_.push_back(button->text().toStdString() + (server_.Down() ? " S" : " s") +
                          (client_.Down() ? "C" : "c"));
      });
    }
    server_.setGeometry(0, 0, 73, 25);
    client_.setGeometry(73, 0, 73, 25);
    input_.setGeometry(0, 30, 100, 20);
    panel_.resize(160, 60);
    panel_.show();
    panel_.activateWindow();
    input_.setFocus();
  }

  void SetUp() override { ASSERT_TRUE(QTest::qWaitForWindowActive(&panel_)); }

  QWidget panel_;
  TSpeedButton server_{QStringLiteral("Server"), &panel_};
  TSpeedButton client_{QStringLiteral("Client"), &panel_};
  QLineEdit input_{&panel_};
  std::vector<std::string> events_;
};

TEST_F(SpeedButtonGroup, AClickFlipsDownThenRunsClickAndRaisesTheOtherWithoutItsClick) {
  QTest::mouseClick(&server_, Qt::LeftButton);
  QTest::mouseClick(&client_, Qt::LeftButton);
  QTest::mouseClick(&client_, Qt::LeftButton);

  // Lower case: up. The client's click found the server already raised, and
  // the server ran no click of its own for it; the last click left both up.
  EXPECT_EQ(events_, (std::vector<std::string>{"Server Sc", "Client sC", "Client sc"}));
  EXPECT_TRUE(input_.hasFocus());
}

TEST_F(SpeedButtonGroup, AReleaseOutsideTheButtonDoesNothing) {
  QTest::mousePress(&server_, Qt::LeftButton);
  QTest::mouseRelease(&server_, Qt::LeftButton, {}, QPoint(100, 12));

  EXPECT_FALSE(server_.Down());
  EXPECT_TRUE(events_.empty());
}

TEST_F(SpeedButtonGroup, DownFromCodeRaisesTheOtherAndRunsNoClick) {
  server_.SetDown(true);
  client_.SetDown(true);
  EXPECT_FALSE(server_.Down());
  EXPECT_TRUE(client_.Down());

  client_.SetDown(false);
  EXPECT_FALSE(client_.Down());
  EXPECT_TRUE(events_.empty());
}

TEST_F(SpeedButtonGroup, SettingTheStateItHasDoesNotApplyTheGroupRuleAgain) {
  server_.SetDown(true);
  client_.GroupIndex = 2;
  client_.SetDown(true);
  client_.GroupIndex = 1;  // now both are down in one group

  server_.SetDown(true);

  EXPECT_TRUE(client_.Down());
}

TEST_F(SpeedButtonGroup, WithoutAllowAllUpTheDownButtonStaysDown) {
  server_.AllowAllUp = false;
  server_.SetDown(true);

  QTest::mouseClick(&server_, Qt::LeftButton);
  server_.SetDown(false);
  EXPECT_TRUE(server_.Down());
  EXPECT_EQ(events_, (std::vector<std::string>{"Server Sc"}));

  client_.SetDown(true);
  EXPECT_FALSE(server_.Down());
}

}  // namespace
}  // namespace nb
