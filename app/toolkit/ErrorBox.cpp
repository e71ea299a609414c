#include "app/toolkit/ErrorBox.h"

#include <QMessageBox>

#include "app/toolkit/UiTexts.h"
#include "app/toolkit/WireText.h"

namespace nb {

namespace {

// The last byte that ends a message well enough to be shown without a full
// stop: '.' itself and everything below it (line breaks, blanks, ')', '-').
constexpr unsigned char LastEndingByte = 46;

void ShowErrorText(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, uitext::ApplicationTitle.toString(), text, QMessageBox::Ok,
                  parent);
  // The failure concerns the whole program, so none of its windows may be
  // used while the box is up.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

QString ErrorBoxText(std::string_view message) {
  QString text = FromWire(message);
  if (!message.empty() && static_cast<unsigned char>(message.back()) > LastEndingByte) {
    text += u'.';
  }
  return text;
}

void ShowErrorMessage(QWidget* parent, std::string_view message) {
  ShowErrorText(parent, ErrorBoxText(message));
}

void ShowException(QWidget* parent, const std::exception& error) {
  ShowErrorMessage(parent, error.what());
}

void ShowUnknownException(QWidget* parent) {
  ShowErrorText(parent, uitext::UnknownError.toString());
}

}  // namespace nb
