#include "serverlink/Frame.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "serverlink/ByteOrder.h"

#include <cstring>
#include <stdexcept>

namespace mervalo {

namespace {

// Puts the connection's read time-out back whatever way ReadFrame leaves.
class TimeoutRestorer {
public:
    explicit TimeoutRestorer(TTcpConnection &c) : c_(c), saved_(c.ReadTimeout()) {}
    ~TimeoutRestorer() { c_.SetReadTimeout(saved_); }
    int Saved() const { return saved_; }

private:
    TTcpConnection &c_;
    int saved_;
};

constexpr int kProbeTimeoutMs = 1;

}  // namespace

TFrameBuffer::TFrameBuffer(std::size_t capacity) : bytes_(kFrameHeaderSize + capacity, 0) {}

std::uint32_t TFrameBuffer::Length() const { return GetLE<std::uint32_t>(bytes_.data() + 1); }

void TFrameBuffer::SetLength(std::uint32_t length) {
    if (length > Capacity()) throw std::length_error("frame payload above the buffer's capacity");
    PutLE(bytes_.data() + 1, length);
}

void TFrameBuffer::Start(std::uint8_t type) {
    SetType(type);
    SetLength(0);
}

unsigned char *TFrameBuffer::Reserve(std::size_t count) {
    const std::uint32_t at = Length();
    if (count > Capacity() - at) throw std::length_error("frame payload above the buffer's capacity");
    SetLength(static_cast<std::uint32_t>(at + count));
    return Payload() + at;
}

void TFrameBuffer::PutU8(std::uint8_t v) { *Reserve(1) = v; }
void TFrameBuffer::PutU16(std::uint16_t v) { PutLE(Reserve(2), v); }
void TFrameBuffer::PutI32(std::int32_t v) { PutLE(Reserve(4), v); }
void TFrameBuffer::PutU32(std::uint32_t v) { PutLE(Reserve(4), v); }
void TFrameBuffer::PutDouble(double v) { PutLE(Reserve(8), v); }
void TFrameBuffer::PutBytes(const void *data, std::size_t count) {
    if (count) std::memcpy(Reserve(count), data, count);
}

bool ReadFrame(TTcpConnection &connection, TFrameBuffer &buffer) {
    TimeoutRestorer restore(connection);
    connection.SetReadTimeout(kProbeTimeoutMs);
    unsigned char type = 0;
    try {
        connection.ReadExact(&type, 1);
    } catch (const TSocketError &) {
        buffer.Clear();
        connection.Disconnect();
        return false;
    } catch (const TReadTimeout &) {
        buffer.Clear();
        return false;
    }

    connection.SetReadTimeout(restore.Saved());
    try {
        unsigned char lengthBytes[4];
        connection.ReadExact(lengthBytes, sizeof lengthBytes);
        const auto length = GetLE<std::uint32_t>(lengthBytes);
        if (length > buffer.Capacity()) {
            buffer.Clear();
            connection.Disconnect();
            LogError(Translate("Frame of %1 bytes is longer than the receive buffer; connection closed.")
                         .arg(length));
            return false;
        }
        buffer.SetType(type);
        buffer.SetLength(length);
        if (length > 0) connection.ReadExact(buffer.Payload(), length);
    } catch (...) {
        buffer.Clear();
        connection.Disconnect();
        throw;
    }
    return true;
}

void WriteFrame(TTcpConnection &connection, const TFrameBuffer &buffer) {
    try {
        connection.Write(buffer.Data(), kFrameHeaderSize + buffer.Length());
    } catch (const TSocketError &) {
        connection.Disconnect();
    } catch (...) {
    }
}

}  // namespace mervalo
