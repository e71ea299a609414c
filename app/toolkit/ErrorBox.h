#pragma once
// The standard error box: what the user sees of a failure that leaves an
// event handler. Handlers are run through Guarded, so a failure ends the
// handler where it was raised (earlier changes stay) and the program goes on.

#include <QString>
#include <exception>
#include <string_view>
#include <utility>

class QWidget;

namespace nb {

// The text the box shows for an 8-bit message: the message with "." added
// when its last byte is above 46 ('.'), so a message that already ends in a
// full stop, a line break or a closing mark is shown as it is. Any thread.
QString ErrorBoxText(std::string_view message);

// Shows ErrorBoxText(message) in a modal box (caption the application title,
// error icon, OK) and returns once it is closed. UI thread only.
void ShowErrorMessage(QWidget* parent, std::string_view message);
// The same for the exception's what(). UI thread only.
void ShowException(QWidget* parent, const std::exception& error);
// The same for a failure that is no std::exception. UI thread only.
void ShowUnknownException(QWidget* parent);

// Runs handler; a failure that leaves it is shown in the error box over
// owner and goes no further. Every event handler of a window is connected
// through here, for instance
//   connect(button, &QPushButton::clicked, this,
//           [this] { Guarded(this, [&] { BtnPostClick(); }); });
// UI thread only.
template <typename Handler>
void Guarded(QWidget* owner, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ShowException(owner, error);
  } catch (...) {
    ShowUnknownException(owner);
  }
}

}  // namespace nb
