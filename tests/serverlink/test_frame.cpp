// The frame codec over a real stream socket pair.

#include "common/StatusLog.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"
#include "serverlink/TcpConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mervalo;

namespace {

// Owns one end of a connected AF_UNIX stream socket pair: the reader end is handed to a
// TTcpConnection under test, while the raw peer descriptor is written to directly and closed by
// ClosePeer or the destructor. Setting peer to -1 stops a second close, so tests may call
// ClosePeer early and still let the destructor run.
struct Pair {
    std::unique_ptr<TTcpConnection> reader;
    int peer = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        reader = std::make_unique<TTcpConnection>(fds[0]);
        peer = fds[1];
    }
    ~Pair() { ClosePeer(); }
    void ClosePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    // Sends everything in one call and asserts the full count. MSG_NOSIGNAL keeps a write to a
    // closed reader from raising SIGPIPE. A short send fails the test, so payloads large enough to
    // fill the socket buffer are written in a loop instead.
    void Send(const std::vector<unsigned char> &bytes) const {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
};

// Builds a frame as one type byte, a 4-byte little-endian payload length, then the payload. For
// example, Frame(2, {1,2,3,4,5,6}) is 11 bytes: 02 06 00 00 00 followed by the six payload bytes.
std::vector<unsigned char> Frame(std::uint8_t type, const std::vector<unsigned char> &payload) {
    std::vector<unsigned char> f(5 + payload.size());
    f[0] = type;
    PutLE<std::uint32_t>(f.data() + 1, static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + 5);
    return f;
}

}  // namespace

// A length of zero must end the frame at the 5-byte header: ReadFrame succeeds with an empty
// payload and the connection stays up.
TEST(FrameCodec, ZeroLengthFrameIsHeaderOnly) {
    Pair p;
    p.Send(Frame(3, {}));
    TFrameBuffer buf(kReceiveBufferCapacity);
    ASSERT_TRUE(ReadFrame(*p.reader, buf));
    EXPECT_EQ(buf.Type(), 3);
    EXPECT_EQ(buf.Length(), 0u);
    EXPECT_TRUE(p.reader->Connected());
}

// The buffer is filled first so the test can see that a read finding no data resets Type and
// Length to 0. The custom time-out must also be back in place after the short probe for a first
// byte.
TEST(FrameCodec, NoDataGivesNoFrameAndKeepsTimeout) {
    Pair p;
    p.reader->SetReadTimeout(1234);
    TFrameBuffer buf(16);
    buf.Start(4);
    buf.PutU32(7);
    EXPECT_FALSE(ReadFrame(*p.reader, buf));
    EXPECT_EQ(buf.Type(), 0);
    EXPECT_EQ(buf.Length(), 0u);
    EXPECT_TRUE(p.reader->Connected());
    EXPECT_EQ(p.reader->ReadTimeout(), 1234);
}

// Only the type byte arrives at first, and the rest comes 150 ms later. Success shows that once a
// frame has begun, the rest is awaited under the connection's own 3000 ms time-out, which must
// also be left unchanged.
TEST(FrameCodec, LengthArrivingAfterTypeIsAwaitedWithNormalTimeout) {
    Pair p;
    p.reader->SetReadTimeout(3000);
    const auto frame = Frame(2, {1, 2, 3, 4, 5, 6});
    p.Send({frame[0]});
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // far beyond the 1 ms probe
        p.Send(std::vector<unsigned char>(frame.begin() + 1, frame.end()));
    });
    TFrameBuffer buf(64);
    bool got = ReadFrame(*p.reader, buf);
    late.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(buf.Type(), 2);
    ASSERT_EQ(buf.Length(), 6u);
    // Index 5 is the last of the six payload bytes, so this checks that the payload arrived in
    // full.
    EXPECT_EQ(buf.Payload()[5], 6);
    EXPECT_EQ(p.reader->ReadTimeout(), 3000);
}

// The frame is 5 + 9 = 14 bytes, so cut runs from 1 to 13. This splits the frame inside the
// header, right at the header's end and inside the payload, and each split must still yield one
// whole frame.
TEST(FrameCodec, FrameSplitAtEveryOffsetReadsWhole) {
    const auto frame = Frame(4, {9, 8, 7, 6, 5, 4, 3, 2, 1});
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        Pair p;
        p.reader->SetReadTimeout(3000);
        p.Send(std::vector<unsigned char>(frame.begin(), frame.begin() + cut));
        std::thread rest([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            p.Send(std::vector<unsigned char>(frame.begin() + cut, frame.end()));
        });
        TFrameBuffer buf(64);
        bool got = ReadFrame(*p.reader, buf);
        rest.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(buf.Type(), 4);
        EXPECT_EQ(std::vector<unsigned char>(buf.Payload(), buf.Payload() + buf.Length()),
                  std::vector<unsigned char>(frame.begin() + 5, frame.end()));
    }
}

// With the peer gone before any byte arrives, ReadFrame returns false rather than throwing, and
// marks the connection as disconnected.
TEST(FrameCodec, ClosedSocketDuringProbeDisconnects) {
    Pair p;
    p.ClosePeer();
    TFrameBuffer buf(16);
    EXPECT_FALSE(ReadFrame(*p.reader, buf));
    EXPECT_EQ(buf.Type(), 0);
    EXPECT_FALSE(p.reader->Connected());
}

// A 16-byte buffer against an announced length of 17, one over capacity. The frame must be refused
// with a single error entry that names the length, and the connection must be closed.
TEST(FrameCodec, OverLongLengthIsLoggedAndClosesWithoutReadingPayload) {
    Pair p;
    TStatusLog::Instance().Clear();
    std::vector<unsigned char> header(5);
    header[0] = 4;
    PutLE<std::uint32_t>(header.data() + 1, 17);
    p.Send(header);
    p.Send(std::vector<unsigned char>(17, 0xAB));
    TFrameBuffer buf(16);
    EXPECT_FALSE(ReadFrame(*p.reader, buf));
    EXPECT_EQ(buf.Type(), 0);
    EXPECT_FALSE(p.reader->Connected());
    auto entries = TStatusLog::Instance().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Level, TLogLevel::Error);
    EXPECT_TRUE(entries[0].Text.contains(QStringLiteral("17")));
    // The receive buffer behind the header was never written.
    EXPECT_EQ(buf.Payload()[0], 0);
}

// Type and main definitions frames have their own, larger limit on the terminal's receive
// buffer; every other type keeps the buffer's capacity, and a buffer without the larger limit
// (the server's) keeps its capacity for all types.
TEST(FrameCodec, LengthLimitsByFrameType) {
    // definitionsLimit 0 describes a buffer without the larger definitions limit. The rows probe
    // each limit exactly at the bound and one past it, for both definitions types and for ordinary
    // types.
    struct Row {
        std::uint8_t type;
        std::uint32_t length;
        std::size_t capacity;
        std::uint32_t definitionsLimit;
        bool accepted;
    } rows[] = {
        {2, kMaxDefinitionsPayload, kReceiveBufferCapacity, kMaxDefinitionsPayload, true},
        {3, kMaxDefinitionsPayload - 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, true},
        {3, kReceiveBufferCapacity + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, true},
        {2, kMaxDefinitionsPayload + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, false},
        {3, kMaxDefinitionsPayload + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, false},
        {4, kReceiveBufferCapacity, kReceiveBufferCapacity, kMaxDefinitionsPayload, true},
        {1, kReceiveBufferCapacity + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, false},
        {4, kReceiveBufferCapacity + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, false},
        {5, kReceiveBufferCapacity + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, false},
        {6, kReceiveBufferCapacity + 1, kReceiveBufferCapacity, kMaxDefinitionsPayload, false},
        {3, 65537, 65536, 0, false},
        {2, 65536, 65536, 0, true},
    };
    std::vector<unsigned char> payload(kMaxDefinitionsPayload + 1);
    // Since 65536 is a multiple of 256, i * 31 alone would repeat the same bytes in every 64 KiB
    // block. Adding i / 65536 shifts each block: byte 0 is 0 but byte 65536 is 1, so a block
    // delivered at the wrong offset fails memcmp.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 31 + i / 65536);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << int(row.type) << ", " << row.length << " bytes");
        TStatusLog::Instance().Clear();
        Pair p;
        p.reader->SetReadTimeout(5000);
        std::vector<unsigned char> header(5);
        header[0] = row.type;
        PutLE<std::uint32_t>(header.data() + 1, row.length);
        // A refused frame's payload is never read; a few bytes of it are enough.
        const std::size_t sent = row.accepted ? row.length : 1000;
        p.Send(header);  // before the 1 ms probe looks for it
        // A payload near the definitions limit overflows the socket buffer, so it must be written
        // while ReadFrame drains the other end. Writing it before the read would block forever.
        // The loop resends after partial sends and stops once the reader side closes.
        std::thread writer([&] {
            for (std::size_t at = 0; at < sent;) {
                const ssize_t n = ::send(p.peer, payload.data() + at, sent - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
        });
        // The second argument is the larger limit for definitions frame types; without it, every
        // type is bounded by the capacity.
        TFrameBuffer buf(row.capacity, row.definitionsLimit);
        const bool got = ReadFrame(*p.reader, buf);
        writer.join();
        ASSERT_EQ(got, row.accepted);
        if (row.accepted) {
            EXPECT_EQ(buf.Type(), row.type);
            ASSERT_EQ(buf.Length(), row.length);
            EXPECT_EQ(std::memcmp(buf.Payload(), payload.data(), row.length), 0);
            EXPECT_TRUE(p.reader->Connected());
            EXPECT_TRUE(TStatusLog::Instance().Entries().empty());
            // The room a long frame took is given back with the next frame.
            p.Send(Frame(4, {1, 2, 3}));
            // Reading a short frame after a long one must shrink the allocation back to the
            // original capacity.
            ASSERT_TRUE(ReadFrame(*p.reader, buf));
            EXPECT_EQ(buf.Allocated(), row.capacity);
        } else {
            EXPECT_EQ(buf.Type(), 0);
            EXPECT_FALSE(p.reader->Connected());
            // A refused length must not grow the buffer, even when it is within the definitions
            // limit of another type.
            EXPECT_EQ(buf.Allocated(), row.capacity);
            auto entries = TStatusLog::Instance().Entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].Level, TLogLevel::Error);
            EXPECT_TRUE(entries[0].Text.contains(QStringLiteral("type %1 ").arg(int(row.type))));
            EXPECT_TRUE(entries[0].Text.contains(QString::number(row.length)));
            // The log text has to carry the limit that applied to this type, as LimitFor reports
            // it.
            EXPECT_TRUE(entries[0].Text.contains(QString::number(buf.LimitFor(row.type))));
            EXPECT_TRUE(entries[0].Text.contains(QStringLiteral("connection closed")));
        }
    }
}

// A header that announces a huge definitions frame and then stalls costs only the bytes that
// came, and the read time-out closes the connection.
TEST(FrameCodec, StalledHugeDefinitionsFrameHoldsOnlyWhatArrived) {
    // Run once with no payload at all and once with 700000 bytes of a much larger announced
    // definitions frame.
    for (std::size_t arrived : {std::size_t{0}, std::size_t{700000}}) {
        SCOPED_TRACE(arrived);
        Pair p;
        // A 50 ms time-out makes the stalled read end quickly by throwing TReadTimeout.
        p.reader->SetReadTimeout(50);
        std::vector<unsigned char> header = Frame(3, {});
        PutLE<std::uint32_t>(header.data() + 1, kMaxDefinitionsPayload);
        p.Send(header);
        const std::vector<unsigned char> bytes(arrived, 0x3C);
        std::thread writer([&] { ::send(p.peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        TFrameBuffer buf(kReceiveBufferCapacity, kMaxDefinitionsPayload);
        EXPECT_THROW(ReadFrame(*p.reader, buf), TReadTimeout);
        writer.join();
        EXPECT_FALSE(p.reader->Connected());
        EXPECT_EQ(buf.Type(), 0);
        if (arrived == 0)
            EXPECT_EQ(buf.Allocated(), kReceiveBufferCapacity);
        else
            EXPECT_LE(buf.Allocated(), 2 * arrived + (1u << 20));
    }
}

// Unlike a close before the first byte, which returns false, a failure inside a frame throws. A
// close mid-payload gives TSocketError, a stall gives TReadTimeout, and both leave the connection
// disconnected.
TEST(FrameCodec, BrokenPayloadThrowsAndDisconnects) {
    {
        Pair p;
        auto frame = Frame(6, std::vector<unsigned char>(10, 1));
        frame.resize(8);  // 3 of 10 payload bytes, then the peer goes
        p.Send(frame);
        p.ClosePeer();
        TFrameBuffer buf(64);
        EXPECT_THROW(ReadFrame(*p.reader, buf), TSocketError);
        EXPECT_FALSE(p.reader->Connected());
    }
    {
        Pair p;
        p.reader->SetReadTimeout(30);
        auto frame = Frame(6, std::vector<unsigned char>(10, 1));
        frame.resize(8);  // the rest never comes
        p.Send(frame);
        TFrameBuffer buf(64);
        EXPECT_THROW(ReadFrame(*p.reader, buf), TReadTimeout);
        EXPECT_FALSE(p.reader->Connected());
        // The 30 ms time-out must survive the failed read unchanged.
        EXPECT_EQ(p.reader->ReadTimeout(), 30);
    }
}

// The payload is 8 bytes of double, 1 of u8 and 4 of i32, which is 13 bytes. The whole frame is
// therefore 5 + 13 = 18 bytes, and the i32 starts at 5 + 8 + 1 = 14.
TEST(FrameCodec, WriteSendsHeaderAndPayloadAndAbsorbsErrors) {
    Pair p;
    TFrameBuffer out(32);
    out.Start(5);
    out.PutDouble(1.5);
    out.PutU8(0);
    out.PutI32(-1);
    WriteFrame(*p.reader, out);
    unsigned char got[64];
    ASSERT_EQ(::recv(p.peer, got, sizeof got, 0), 5 + 13);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(GetLE<std::uint32_t>(got + 1), 13u);
    EXPECT_EQ(GetLE<double>(got + 5), 1.5);
    EXPECT_EQ(GetLE<std::int32_t>(got + 14), -1);

    // Writing to a closed peer must not throw; it reports the failure only by marking the
    // connection disconnected.
    p.ClosePeer();
    EXPECT_NO_THROW(WriteFrame(*p.reader, out));
    EXPECT_FALSE(p.reader->Connected());
}

// A reader blocked with no time-out must be woken by Disconnect called from another thread, and
// must surface that as TSocketError.
TEST(FrameCodec, DisconnectFromAnotherThreadWakesAWaitingReader) {
    Pair p;
    p.reader->SetReadTimeout(-1);
    p.Send({1});  // type byte only: the reader then waits without limit for the length
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.reader->Disconnect();
    });
    TFrameBuffer buf(16);
    EXPECT_THROW(ReadFrame(*p.reader, buf), TSocketError);
    closer.join();
}
