#pragma once
// Reads one request frame under a deadline on the whole frame: a client that sends its frame a
// byte at a time cannot keep the connection open by keeping every single wait short.

#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"

#include <chrono>

namespace mervalo::server {

enum class TRequestRead {
    None,     // no frame began within 1 ms, or the peer is gone (the connection is closed then)
    Frame,    // a whole frame is in the buffer
    TooLong,  // longer than the buffer takes; the connection is closed
};

// Throws TReadTimeout when the frame is not complete within frameTimeout of its first byte and
// TSocketError when the peer goes in the middle of it; the connection is closed in both cases.
TRequestRead ReadRequest(TTcpConnection &connection, TFrameBuffer &buffer, std::chrono::milliseconds frameTimeout);

}  // namespace mervalo::server
