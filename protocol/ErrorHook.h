#pragma once
// Where an exception goes that reached the top of a thread which must go on
// (a peer thread, the writer, the sender, a queued call). Nothing there can
// report it to a user, yet dropping it would hide a bug, so each such catch
// hands it to the one handler of the process:
//   - the window installs none: the program goes on as before;
//   - natterbox-relay writes one line to standard error;
//   - the test programs fail the running test.
// The ordinary end of a connection (a NetError on a peer's read or write) is
// not a failure and is not reported.

#include <functional>
#include <string>
#include <string_view>

namespace nb {

// where: the thread or task that caught it ("peer thread", "writer", ...);
// what: the exception's what(), or a fixed text for a non-standard one.
// Runs on the thread that caught the exception; it must not throw, and must
// not take a lock that thread may hold.
using ErrorHandler = std::function<void(std::string_view where, std::string_view what)>;

// Any thread. Installs handler for the whole process (an empty one does
// nothing) and returns the one it replaces.
ErrorHandler SetErrorHandler(ErrorHandler handler);

// Any thread, inside a catch block only: hands the exception being handled
// to the handler. Never throws; a throwing handler is ignored.
void ReportCurrentException(std::string_view where) noexcept;

// Any thread: hands a failure told in words to the handler, as
// ReportCurrentException does.
void ReportError(std::string_view where, std::string_view what) noexcept;

// Any thread, inside a catch block only: the text a report gives for the
// exception being handled. Throws std::bad_alloc only.
std::string DescribeCurrentException();

}  // namespace nb
