#pragma once
// Fixed texts of the main window's own lines in its view: said to the user
// of this window alone and sent to nobody. They start with "* ", which no
// line from a relay does (every relay line starts with a sender's name and
// ": ", or continues such a line).

#include <QStringView>

namespace nb::wintext {

// %1 the host as typed, %2 the port.
inline constexpr QStringView Connecting = u"* Connecting to %1, port %2... Esc gives up.";
inline constexpr QStringView GaveUp = u"* Gave up connecting to %1, port %2.";
// %1 the port, %2 the machine's addresses joined with Or.
inline constexpr QStringView Listening = u"* Listening on port %1. Others connect to %2, port %1.";
inline constexpr QStringView Or = u" or ";
// %1 the port.
inline constexpr QStringView ListeningNoAddress =
    u"* Listening on port %1. This machine has no network address yet, so only its own "
    u"programs can connect (to 127.0.0.1).";

}  // namespace nb::wintext
