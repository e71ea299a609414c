/*
 * Wraps the accepted descriptor in the peer's own connection object.
 */
#include "protocol/TIdPeerThread.h"

namespace nb {

TIdPeerThread::TIdPeerThread(int fd) : connection_(std::make_unique<TIdTCPConnection>(fd)) {}

TIdPeerThread::~TIdPeerThread() = default;

}  // namespace nb
