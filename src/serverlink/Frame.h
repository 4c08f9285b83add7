#pragma once
// The frame of the server link: a type byte, a 32-bit little-endian payload length and the
// payload. TFrameBuffer holds one frame in exactly that layout, so a whole frame goes out in
// one write. ReadFrame/WriteFrame are used by the receive thread and by the reference server.

#include "serverlink/TcpConnection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervalo {

inline constexpr std::size_t kFrameHeaderSize = 5;
// Room for payload in the receive thread's buffer: the limit of every frame but the definitions.
inline constexpr std::uint32_t kReceiveBufferCapacity = 500001;
// The type and main definitions documents grow with the installation (about 200 bytes a
// channel), so their frames may be longer: this much, read into room that grows with the bytes.
inline constexpr std::uint32_t kMaxDefinitionsPayload = 64u << 20;

// Frame types of the conversation.
enum TFrameType : std::uint8_t {
    kFrameNone = 0,
    kFrameLogon = 1,
    kFrameTypes = 2,
    kFrameMainDefinitions = 3,
    kFrameCurrentValues = 4,
    kFrameSeriesRequest = 5,
    kFrameSeriesPart = 6,
    // Our own addition: change elements of units and channels (a "Changes" document) from the
    // terminal; the server answers with the same type, two 32-bit counts: elements received and
    // elements that found their object. A server that does not know the type never answers.
    kFrameConfigChanges = 7,
    // Types 8 and 9 are kept for alarm frames.
    // From the server: changes another terminal made, accepted (a "Changes" document whose
    // elements carry their new "rev").
    kFrameConfigPush = 10,
};

class TFrameBuffer {
public:
    // capacity: payload room allocated at once, and the longest payload ReadFrame accepts.
    // definitionsLimit, when above the capacity: the longest type or main definitions payload
    // ReadFrame accepts; the room for such a frame grows as its bytes arrive.
    explicit TFrameBuffer(std::size_t capacity, std::uint32_t definitionsLimit = 0);

    std::uint8_t Type() const { return bytes_[0]; }
    std::uint32_t Length() const;
    std::size_t Capacity() const { return capacity_; }
    // The longest payload ReadFrame accepts for a frame of this type.
    std::size_t LimitFor(std::uint8_t type) const;
    // Payload room held now: the capacity, or more while a long definitions frame is in it.
    std::size_t Allocated() const { return bytes_.size() - kFrameHeaderSize; }
    // Makes room for count payload bytes, keeping those already in it.
    void Grow(std::size_t count);
    // Gives back room beyond the capacity.
    void Shrink();
    unsigned char *Payload() { return bytes_.data() + kFrameHeaderSize; }
    const unsigned char *Payload() const { return bytes_.data() + kFrameHeaderSize; }
    // Header and payload as they travel.
    const unsigned char *Data() const { return bytes_.data(); }

    void SetType(std::uint8_t type) { bytes_[0] = type; }
    // Throws std::length_error above the room held.
    void SetLength(std::uint32_t length);
    void Clear() { SetType(kFrameNone), SetLength(0); }

    // Building a frame: Start sets the type and an empty payload; the Put calls append.
    void Start(std::uint8_t type);
    void PutU8(std::uint8_t v);
    void PutU16(std::uint16_t v);
    void PutI32(std::int32_t v);
    void PutU32(std::uint32_t v);
    void PutDouble(double v);
    void PutBytes(const void *data, std::size_t count);

private:
    unsigned char *Reserve(std::size_t count);
    std::size_t capacity_;
    std::size_t definitionsLimit_;
    std::vector<unsigned char> bytes_;
};

// Waits 1 ms for a frame's type byte; false when none came, and a socket error then also
// disconnects. The connection's read time-out is as before either way.
bool ProbeFrameType(TTcpConnection &connection, std::uint8_t &type);

// Probes 1 ms for the type byte, then reads length and payload with the connection's own read
// time-out. False (type and length 0) when no frame was there; a socket error during the probe
// also disconnects. A length above the buffer's limit for the type is logged and disconnects,
// and the payload is never read. Failures after the type byte disconnect (the stream has lost
// its frame boundaries) and throw TReadTimeout or TSocketError to the caller. Room grown for a
// long frame is given back when the next frame is read.
bool ReadFrame(TTcpConnection &connection, TFrameBuffer &buffer);

// Sends header and payload in one write. Never throws; a socket error disconnects.
void WriteFrame(TTcpConnection &connection, const TFrameBuffer &buffer);
// The same for a payload held elsewhere (a definitions document), without copying it into a
// frame buffer.
void WriteFrame(TTcpConnection &connection, std::uint8_t type, const void *payload, std::uint32_t length);

}  // namespace mervalo
