#pragma once
// The toolkit's classic dialog font, in which every window of the program
// shows its controls.

#include <QFont>

namespace nb {

// A sans-serif of 8 points at 96 dpi, 11 pixels high. A window does not take
// its font from the window that owns it, so each sets this one. UI thread
// only.
inline QFont DialogFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(11);
  return font;
}

}  // namespace nb
