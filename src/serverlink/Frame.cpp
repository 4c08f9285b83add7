/*
 * Reads and writes the server link's frames and keeps one frame in a TFrameBuffer as a type byte,
 * a little-endian 32-bit length and the payload. ReadFrame shrinks room a long frame grew, probes
 * 1 ms for the type byte, checks the length against the limit for that type, then reads the
 * payload into room that grows as bytes arrive. A failure after the type byte clears the buffer
 * and disconnects. A frame is built with Start and then Put calls, each appending through Reserve,
 * which keeps the length field current.
 */
#include "serverlink/Frame.h"

#include "common/CaughtError.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "serverlink/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mervalo {

namespace {

constexpr int kProbeTimeoutMs = 1;
// Room for a long frame grows by at least this much, else by what has arrived so far: it never
// holds more than about twice the bytes received.
constexpr std::size_t kGrowStep = 1u << 20;

// Type and length are in the buffer; the payload is read into room that is taken as it comes.
void ReadPayload(TTcpConnection &connection, TFrameBuffer &buffer, std::uint32_t length) {
    std::size_t done = 0;
    while (done < length) {
        // Room grows only when it is full, to done plus the larger of done and kGrowStep, capped
        // at length. With capacity 500001 and a 3,000,000-byte frame, the reads are 500001 bytes,
        // then 1,048,576 (room 1,548,577), then the rest once room reaches 3,000,000.
        if (done == buffer.Allocated()) buffer.Grow(std::min<std::size_t>(length, done + std::max(done, kGrowStep)));
        const std::size_t part = std::min<std::size_t>(length, buffer.Allocated()) - done;
        connection.ReadExact(buffer.Payload() + done, part);
        done += part;
    }
}

}  // namespace

// definitionsLimit_ is never below the capacity, so the default 0 gives definitions frames the
// same limit as every other type.
TFrameBuffer::TFrameBuffer(std::size_t capacity, std::uint32_t definitionsLimit)
    : capacity_(capacity), definitionsLimit_(std::max<std::size_t>(capacity, definitionsLimit)),
      bytes_(kFrameHeaderSize + capacity, 0) {}

std::size_t TFrameBuffer::LimitFor(std::uint8_t type) const {
    return type == kFrameTypes || type == kFrameMainDefinitions ? definitionsLimit_ : capacity_;
}

void TFrameBuffer::Grow(std::size_t count) {
    if (count <= Allocated()) return;
    bytes_.reserve(kFrameHeaderSize + count);  // exactly this much, not the vector's doubling
    bytes_.resize(kFrameHeaderSize + count);
}

void TFrameBuffer::Shrink() {
    if (Allocated() <= capacity_) return;
    // A payload longer than the capacity would be cut by the resize, so its length is reset to
    // keep Length() within Allocated().
    if (Length() > capacity_) SetLength(0);
    bytes_.resize(kFrameHeaderSize + capacity_);
    bytes_.shrink_to_fit();
}

std::uint32_t TFrameBuffer::Length() const { return GetLE<std::uint32_t>(bytes_.data() + 1); }

void TFrameBuffer::SetLength(std::uint32_t length) {
    if (length > Allocated()) throw std::length_error("frame payload above the buffer's capacity");
    PutLE(bytes_.data() + 1, length);
}

void TFrameBuffer::Start(std::uint8_t type) {
    SetType(type);
    SetLength(0);
}

unsigned char *TFrameBuffer::Reserve(std::size_t count) {
    const std::uint32_t at = Length();
    // Comparing against Allocated() - at, rather than at + count, cannot overflow, because
    // SetLength keeps at within Allocated().
    if (count > Allocated() - at) throw std::length_error("frame payload above the buffer's capacity");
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

bool ProbeFrameType(TTcpConnection &connection, std::uint8_t &type) {
    // Restores the caller's read time-out however the probe ends, including on a thrown exception.
    TReadTimeoutRestorer restore(connection);
    connection.SetReadTimeout(kProbeTimeoutMs);
    try {
        connection.ReadExact(&type, 1);
    } catch (const TSocketError &) {
        connection.Disconnect();
        return false;
    } catch (const TReadTimeout &) {
        return false;
    }
    return true;
}

bool ReadFrame(TTcpConnection &connection, TFrameBuffer &buffer) {
    buffer.Shrink();  // the last long frame has been handled
    std::uint8_t type = 0;
    if (!ProbeFrameType(connection, type)) {
        buffer.Clear();
        return false;
    }

    try {
        unsigned char lengthBytes[4];
        connection.ReadExact(lengthBytes, sizeof lengthBytes);
        const auto length = GetLE<std::uint32_t>(lengthBytes);
        const std::size_t limit = buffer.LimitFor(type);
        // An oversized length is refused before any payload is read, so no room is grown for it.
        if (length > limit) {
            buffer.Clear();
            connection.Disconnect();
            LogError(Translate("Frame of type %1 with %2 bytes is longer than the limit of %3 bytes; connection closed.")
                         .arg(static_cast<int>(type))
                         .arg(length)
                         .arg(static_cast<qulonglong>(limit)));
            return false;
        }
        buffer.SetType(type);
        // The length stays 0 while ReadPayload grows the room, because SetLength throws for a
        // length above the room held. The real length is set only after every byte has arrived.
        buffer.SetLength(0);
        ReadPayload(connection, buffer, length);
        buffer.SetLength(length);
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
        LogCaughtError(Translate("Sending a frame"));
    }
}

void WriteFrame(TTcpConnection &connection, std::uint8_t type, const void *payload, std::uint32_t length) {
    unsigned char header[kFrameHeaderSize];
    header[0] = type;
    PutLE(header + 1, length);
    try {
        connection.Write(header, sizeof header);
        if (length > 0) connection.Write(payload, length);
    } catch (const TSocketError &) {
        connection.Disconnect();
    } catch (...) {
        LogCaughtError(Translate("Sending a frame"));
    }
}

}  // namespace mervalo
