#include "app/toolkit/TSpeedButton.h"

namespace nb {

TSpeedButton::TSpeedButton(const QString& caption, QWidget* parent) : QToolButton(parent) {
  setText(caption);
  setCheckable(true);
  setAutoRaise(true);
  // A mode button must not take the focus from the input the user types in.
  setFocusPolicy(Qt::NoFocus);
  // toggled comes before clicked, so the group is settled by the time a
  // Click handler reads any button of it.
  connect(this, &QAbstractButton::toggled, this, [this](bool down) {
    if (down) {
      RaiseRestOfGroup();
    }
  });
  connect(this, &QAbstractButton::clicked, this, &TSpeedButton::Click);
}

bool TSpeedButton::Down() const { return isChecked(); }

void TSpeedButton::SetDown(bool down) {
  if (down == isChecked() || (!down && !MayGoUp())) {
    return;
  }
  setChecked(down);
}

void TSpeedButton::nextCheckState() {
  // A refused raise still counts as a click: Qt emits clicked regardless.
  if (isChecked() && !MayGoUp()) {
    return;
  }
  QToolButton::nextCheckState();
}

bool TSpeedButton::MayGoUp() const { return GroupIndex == 0 || AllowAllUp; }

void TSpeedButton::RaiseRestOfGroup() {
  if (GroupIndex == 0 || parentWidget() == nullptr) {
    return;
  }
  const auto siblings = parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly);
  for (TSpeedButton* other : siblings) {
    if (other != this && other->GroupIndex == GroupIndex) {
      // Bypasses SetDown: being raised by the group is not refused by
      // AllowAllUp, and must not run the other button's Click.
      other->setChecked(false);
    }
  }
}

}  // namespace nb
