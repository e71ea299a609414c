#include "app/LocalLines.h"

#include <QStringList>

#include "app/WindowTexts.h"

namespace nb {

// Each text is filled in one pass, so a host typed with a %2 in it stays as
// typed.
QString ConnectingLine(const QString& host, int port) {
  return wintext::Connecting.toString().arg(host, QString::number(port));
}

QString GaveUpLine(const QString& host, int port) {
  return wintext::GaveUp.toString().arg(host, QString::number(port));
}

QString ListeningLine(int port, const std::vector<std::string>& addresses) {
  if (addresses.empty()) return wintext::ListeningNoAddress.toString().arg(port);
  QStringList dotted;
  for (const std::string& address : addresses) dotted.append(QString::fromLatin1(address));
  return wintext::Listening.toString().arg(QString::number(port), dotted.join(wintext::Or));
}

}  // namespace nb
