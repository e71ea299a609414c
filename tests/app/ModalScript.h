#pragma once
// Answers the modal windows that a press of a mode button opens, from the
// event loop those windows run: the address dialog with the scripted fields
// and button, every error box with OK, keeping its text.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

namespace nb::test {

struct DialogAnswer {
  bool ok = true;
  std::optional<QString> host;  // typed into EdtIP when set
  std::optional<QString> port;  // typed into EdtPort when set
  // The answer is given only once this holds (when set), so that something
  // can happen while the dialog is up.
  std::function<bool()> when;
};

inline DialogAnswer Ok() { return {true, std::nullopt, std::nullopt, {}}; }
inline DialogAnswer Cancel() { return {false, std::nullopt, std::nullopt, {}}; }
inline DialogAnswer OkOnPort(const QString& port) { return {true, std::nullopt, port, {}}; }
inline DialogAnswer OkAt(const QString& host, const QString& port) {
  return {true, host, port, {}};
}

class ModalScript : public QObject {
  Q_OBJECT

 public:
  // Starts watching. UI thread only.
  ModalScript();

  // The next showing of the address dialog gets this answer. UI thread only.
  void Answer(DialogAnswer answer) { answers_.push_back(std::move(answer)); }

  // The error boxes closed so far, in order, and whether the dialog's host
  // field was enabled and which field had the focus at each showing.
  QStringList errors;
  QStringList dialogFocus;  // "EdtIP" or "EdtPort"
  int dialogsShown = 0;

 private:
  void Poll();

  QTimer poll_;
  std::deque<DialogAnswer> answers_;
};

}  // namespace nb::test
