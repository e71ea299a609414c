#pragma once
// An integer field with up and down arrows, built on a plain line edit so
// that Qt never rewrites the text while it is typed: the text is clamped to
// MinValue..MaxValue only when the focus moves on to another control of the
// window, when it is stepped by the arrows or the Up and Down keys, and when
// SetValue is called. Reading it never clamps.

#include <QLineEdit>

class QToolButton;

namespace nb {

class TSpinEdit : public QLineEdit {
  Q_OBJECT

 public:
  // UI thread only.
  explicit TSpinEdit(QWidget* parent = nullptr);

  // Settings, UI thread only. Changing them leaves the text as it is.
  int MinValue = 0;
  int MaxValue = 100;

  // The text read as a signed integer: leading blanks (codes 1 to 32), an
  // optional sign, then decimal digits, or hexadecimal digits after a "$",
  // "x" or "0x" prefix. Anything else, an empty text, or a number outside
  // the int range reads as MinValue. Not clamped. UI thread only.
  int Value() const;
  // Shows the value clamped to MinValue..MaxValue. UI thread only.
  void SetValue(int value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Step(int delta);
  void ClampText();
  int Clamped(long long value) const;
  bool IsRefusedTyping(const QKeyEvent& event) const;

  QToolButton* up_;    // owned by this widget
  QToolButton* down_;  // owned by this widget
};

}  // namespace nb
