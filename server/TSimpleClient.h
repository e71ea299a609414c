#pragma once
// The relay's record of one connection.

#include <string>

#include "protocol/Conversation.h"
#include "protocol/TObject.h"

namespace nb {

class TSimpleClient : public TObject {
 public:
  // The login line exactly as received (not trimmed, possibly empty), or
  // "Logging In" until it has arrived. Written by the connection's own peer
  // thread under the relay's registry lock; read there or under that lock.
  std::string Name{conv::LoggingIn};
};

}  // namespace nb
