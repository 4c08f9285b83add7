#include "RequestReader.h"

#include "serverlink/ByteOrder.h"

namespace mervalo::server {

namespace {

using Clock = std::chrono::steady_clock;

// One byte per wait, each wait cut to what is left of the deadline. The connection keeps what
// arrived in its own buffer, so a byte at a time costs no system call per byte.
void ReadBy(TTcpConnection &c, unsigned char *p, std::size_t count, Clock::time_point deadline) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw TReadTimeout();
        c.SetReadTimeout(static_cast<int>(left));
        c.ReadExact(p + i, 1);
    }
}

}  // namespace

TRequestRead ReadRequest(TTcpConnection &connection, TFrameBuffer &buffer, std::chrono::milliseconds frameTimeout) {
    std::uint8_t type = 0;
    if (!ProbeFrameType(connection, type)) {
        buffer.Clear();
        return TRequestRead::None;
    }

    TReadTimeoutRestorer restore(connection);
    const Clock::time_point deadline = Clock::now() + frameTimeout;
    try {
        unsigned char lengthBytes[4];
        ReadBy(connection, lengthBytes, sizeof lengthBytes, deadline);
        const auto length = GetLE<std::uint32_t>(lengthBytes);
        if (length > buffer.Capacity()) {
            buffer.Clear();
            connection.Disconnect();
            return TRequestRead::TooLong;
        }
        buffer.SetType(type);
        buffer.SetLength(length);
        ReadBy(connection, buffer.Payload(), length, deadline);
    } catch (...) {
        buffer.Clear();
        connection.Disconnect();
        throw;
    }
    return TRequestRead::Frame;
}

}  // namespace mervalo::server
