#pragma once
// Socket failure codes and texts. Users and peer programs know socket failures
// by a fixed numbering (10061 for a refused connection, 11001 for an unknown
// host); the POSIX errno values are mapped onto it here and nowhere else.

#include <string>
#include <string_view>

namespace nb {

// Codes that the layer itself decides on.
inline constexpr int kErrConnAborted = 10053;
inline constexpr int kErrConnReset = 10054;
inline constexpr int kErrShutdown = 10058;
inline constexpr int kErrAddrNotAvail = 10049;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrConnRefused = 10061;
inline constexpr int kErrHostNotFound = 11001;

// The text for a code, or empty for a code without one. Any thread.
std::string_view SocketErrorText(int code);

// "Socket Error # <code>\r\n<text>". Any thread.
std::string SocketErrorMessage(int code);

// The code for a POSIX errno value, by meaning. Any thread.
int SocketErrorCode(int errnum);

}  // namespace nb
