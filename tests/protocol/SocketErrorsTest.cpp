// Socket failures reach the user as "Socket Error # <code>", CR LF, and the
// code's text; the codes are the ones users and peer programs know.

#include <gtest/gtest.h>

#include <cerrno>

#include "protocol/Errors.h"
#include "protocol/SocketErrors.h"

namespace nb {
namespace {

TEST(SocketErrors, MessageIsCodeLineBreakAndText) {
  EXPECT_EQ(SocketErrorMessage(10061), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(SocketErrorMessage(11001), "Socket Error # 11001\r\nHost not found.");
  // The odd ones keep their exact form: a trailing blank, a missing full stop.
  EXPECT_EQ(SocketErrorMessage(10035), "Socket Error # 10035\r\nOperation would block. ");
  EXPECT_EQ(SocketErrorMessage(10066), "Socket Error # 10066\r\nDirectory not empty");
  // A code without a text still shows its number.
  EXPECT_EQ(SocketErrorMessage(4242), "Socket Error # 4242\r\n");
  EXPECT_EQ(SocketError(10054).what(),
            std::string("Socket Error # 10054\r\nConnection reset by peer."));
}

TEST(SocketErrors, ErrnoMapsByMeaning) {
  struct Row {
    int err;
    int code;
  };
  const Row rows[] = {
      {ECONNREFUSED, 10061}, {ECONNRESET, 10054},   {ECONNABORTED, 10053}, {EADDRINUSE, 10048},
      {ETIMEDOUT, 10060},    {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},  {EMFILE, 10024},
      {ENFILE, 10024},       {ENOTCONN, 10057},     {ESHUTDOWN, 10058},    {EADDRNOTAVAIL, 10049},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SocketErrorCode(row.err), row.code) << "errno " << row.err;
    EXPECT_FALSE(SocketErrorText(row.code).empty()) << row.code;
  }
}

TEST(SocketErrors, FixedFailureTexts) {
  EXPECT_STREQ(ConnectionClosedError().what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(NotConnectedError().what(), "Not Connected");
  EXPECT_STREQ(ReadTimeoutError().what(), "Read Timeout");
  EXPECT_STREQ(LineTooLongError().what(), "Max line length exceeded.");
  EXPECT_STREQ(ClosedSocketError().what(), "Disconnected.");
  EXPECT_STREQ(BindError().what(), "Could not bind socket. Address and port are already in use.");
  EXPECT_STREQ(AlreadyConnectedError().what(), "Already connected.");
  EXPECT_STREQ(TerminateThreadTimeoutError().what(), "Terminate Thread Timeout");
  EXPECT_EQ(std::string(ThreadCreationError(EAGAIN).what()).rfind("Thread creation error: ", 0),
            0u);
}

}  // namespace
}  // namespace nb
