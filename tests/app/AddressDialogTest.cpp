// The address dialog on its own: which key closes it how, whatever has the
// focus, and the font it shows its controls in.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "WindowFixture.h"
#include "toolkit/QtPrinters.h"

namespace nb::test {
namespace {

struct Stroke {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

class AddressDialog : public WindowFixture {
 protected:
  // Shows the dialog modally, gives the focus to start and types the strokes
  // into whatever holds the focus. ShowModal's result, or 0 if the strokes
  // left the dialog open.
  int CloseWith(QWidget* start, const std::vector<Stroke>& strokes) {
    bool leftOpen = false;
    QTimer::singleShot(0, dialog, [&] {
      EXPECT_TRUE(Eventually([&] { return dialog->isActiveWindow(); }));
      start->setFocus();
      EXPECT_TRUE(start->hasFocus());
      for (const Stroke& stroke : strokes) {
        QTest::keyClick(QApplication::focusWidget(), stroke.key, stroke.modifiers);
      }
      if (dialog->isVisible()) {
        leftOpen = true;
        dialog->reject();
      }
    });
    const int result = dialog->ShowModal();
    return leftOpen ? 0 : result;
  }
};

TEST_F(AddressDialog, EnterIsOkUnlessAnotherButtonHasTheFocus) {
  struct Row {
    const char* name;
    QWidget* start;
    std::vector<Stroke> strokes;
    int result;
  };
  const int ok = TFrmAddr::mrOk;
  const int cancel = TFrmAddr::mrCancel;
  const Row rows[] = {
      {"Enter in the host field", dialog->EdtIP, {{Qt::Key_Return}}, ok},
      {"Enter in the port field", dialog->EdtPort, {{Qt::Key_Return}}, ok},
      {"keypad Enter in the port field",
       dialog->EdtPort,
       {{Qt::Key_Enter, Qt::KeypadModifier}},
       ok},
      {"Enter on OK", dialog->BitBtn1, {{Qt::Key_Return}}, ok},
      {"Enter on Cancel", dialog->BitBtn2, {{Qt::Key_Return}}, cancel},
      {"keypad Enter on Cancel", dialog->BitBtn2, {{Qt::Key_Enter, Qt::KeypadModifier}}, cancel},
      {"Space on OK", dialog->BitBtn1, {{Qt::Key_Space}}, ok},
      {"Space on Cancel", dialog->BitBtn2, {{Qt::Key_Space}}, cancel},
      {"Tab from the port field to Cancel, Enter",
       dialog->EdtPort,
       {{Qt::Key_Tab}, {Qt::Key_Return}},
       cancel},
      {"Tab from Cancel to OK, Enter", dialog->BitBtn2, {{Qt::Key_Tab}, {Qt::Key_Return}}, ok},
      {"Tab from Cancel to the host field, Enter",
       dialog->BitBtn2,
       {{Qt::Key_Tab}, {Qt::Key_Tab}, {Qt::Key_Return}},
       ok},
      {"Esc on OK", dialog->BitBtn1, {{Qt::Key_Escape}}, cancel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CloseWith(row.start, row.strokes), row.result);
  }
}

TEST_F(AddressDialog, ShowsTheMainWindowsFont) {
  EXPECT_EQ(dialog->font().toString(), window->font().toString());
  EXPECT_EQ(dialog->EdtIP->font().pixelSize(), 11);
}

}  // namespace
}  // namespace nb::test
