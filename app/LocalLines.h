#pragma once
// The main window's own lines in its view, which tell its user what the
// window is doing; see WindowTexts.h.

#include <QString>
#include <string>
#include <vector>

namespace nb {

// A connect to host (as typed) and port has started / was given up. Any
// thread.
QString ConnectingLine(const QString& host, int port);
QString GaveUpLine(const QString& host, int port);
// The relay listens on port, on every one of addresses (dotted IPv4, none
// but the loopback when empty). Any thread.
QString ListeningLine(int port, const std::vector<std::string>& addresses);

}  // namespace nb
