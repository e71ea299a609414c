/*
 * Builds the user-facing text of each network failure from the fixed message texts, so each kind
 * differs only by its type and text; SocketError alone keeps a code, whose text comes from
 * SocketErrorMessage.
 */
#include "protocol/Errors.h"

#include <string>
#include <system_error>

#include "protocol/Messages.h"
#include "protocol/SocketErrors.h"

namespace nb {

namespace {
// Copies a view into a std::string so message pieces can be joined with + and handed to
// constructors that take a string.
std::string Text(std::string_view s) { return std::string(s); }
}  // namespace

ConnectionClosedError::ConnectionClosedError() : NetError(Text(msg::ConnectionClosedGracefully)) {}
NotConnectedError::NotConnectedError() : NetError(Text(msg::NotConnected)) {}
ReadTimeoutError::ReadTimeoutError() : NetError(Text(msg::ReadTimeout)) {}
LineTooLongError::LineTooLongError() : NetError(Text(msg::MaxLineLengthExceeded)) {}
ClosedSocketError::ClosedSocketError() : NetError(Text(msg::Disconnected)) {}
SocketError::SocketError(int code) : NetError(SocketErrorMessage(code)), code_(code) {}
BindError::BindError() : NetError(Text(msg::CouldNotBindSocket)) {}
AlreadyConnectedError::AlreadyConnectedError() : NetError(Text(msg::AlreadyConnected)) {}
TerminateThreadTimeoutError::TerminateThreadTimeoutError()
    : NetError(Text(msg::TerminateThreadTimeout)) {}

// The system's own reason for errnum follows the fixed text.
ThreadCreationError::ThreadCreationError(int errnum)
    : NetError(Text(msg::ThreadCreationError) + std::system_category().message(errnum)) {}

// The count picks singular or plural: excess 1 joins Before, "1", MessageTooLongByte and After;
// excess 3 uses MessageTooLongBytes.
MessageTooLongError::MessageTooLongError(std::size_t excess)
    : std::runtime_error(Text(msg::MessageTooLongBefore) + std::to_string(excess) +
                         Text(excess == 1 ? msg::MessageTooLongByte : msg::MessageTooLongBytes) +
                         Text(msg::MessageTooLongAfter)),
      excess_(excess) {}

}  // namespace nb
