#pragma once
// A flat toggle button. Buttons with the same parent widget and the same
// nonzero GroupIndex form a group in which at most one is down: a button
// that goes down, by a click or from code, raises the others.
//
// Down() is the toggled state (Qt's "checked"); Qt's own isDown()/setDown()
// are the momentary pressed look and are not part of this contract.

#include <QToolButton>

namespace nb {

class TSpeedButton : public QToolButton {
  Q_OBJECT

 public:
  // UI thread only.
  explicit TSpeedButton(const QString& caption, QWidget* parent = nullptr);

  // Settings, UI thread only. GroupIndex 0 puts the button in no group: it
  // toggles on its own. With AllowAllUp false, a group's down button stays
  // down until another one of the group goes down; with it true, a click on
  // the down button raises it, so all may be up.
  int GroupIndex = 0;
  bool AllowAllUp = false;
  // Free for the window's own use (the mode buttons carry their mode here).
  int Tag = 0;

  // UI thread only.
  bool Down() const;
  // Sets the state without a Click; setting the state the button already
  // has does nothing. Going down raises the group's other buttons, without
  // their Click. UI thread only.
  void SetDown(bool down);

 signals:
  // A click, that is a press and a release over the button, has flipped
  // Down (and raised the rest of the group when it went down). Emitted on
  // the UI thread; not emitted for SetDown.
  void Click();

 protected:
  void nextCheckState() override;

 private:
  bool MayGoUp() const;
  void RaiseRestOfGroup();
};

}  // namespace nb
