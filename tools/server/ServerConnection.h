#pragma once
// One accepted connection as the server's event loop serves it: request frames are read as
// their bytes come, without ever waiting for the rest, and answers wait in a queue until the
// peer takes them. With a TLS context the stream is TLS from its first byte. Used by the loop
// thread only.

#include "serverlink/Frame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_st SSL;

namespace mervalo {
class TTlsContext;
}

namespace mervalo::server {

class TServerConnection {
public:
    enum class TRead {
        Waiting,  // no whole frame yet
        Frame,    // a whole frame is ready (TakeFrame)
        Closed,   // the peer ended the stream
        TooLong,  // the announced payload is longer than the limit
        Failed,   // socket or TLS failure (Error says which)
    };

    // Adopts the accepted socket (made non-blocking here); when it throws, the socket is still
    // the caller's.
    TServerConnection(int fd, const std::shared_ptr<TTlsContext> &tls);
    ~TServerConnection();
    TServerConnection(const TServerConnection &) = delete;
    TServerConnection &operator=(const TServerConnection &) = delete;

    int Fd() const { return fd_; }
    // "host:port" and the host alone, as the peer's address was when accepted.
    const std::string &Peer() const { return peer_; }
    const std::string &Address() const { return address_; }
    bool Tls() const { return ssl_ != nullptr; }
    bool HandshakeDone() const { return !ssl_ || handshakeDone_; }

    // Reads what has arrived, up to the end of one frame. payloadLimit: the longest payload taken.
    TRead Read(std::uint32_t payloadLimit);
    // Bytes of a frame have come but not all of them; since when.
    bool InFrame() const { return headerHave_ > 0; }
    std::chrono::steady_clock::time_point FrameStarted() const { return frameStarted_; }
    std::unique_ptr<TFrameBuffer> TakeFrame();
    // TLS holds decrypted bytes that no socket event will announce.
    bool HasBuffered() const;

    void Queue(std::vector<unsigned char> bytes);
    // A payload shared with others (a definitions document), queued without a copy.
    void Queue(std::shared_ptr<const std::string> bytes);
    // Writes what the peer takes now; false when the connection failed (Error says why).
    bool Flush();
    std::size_t Queued() const { return queued_; }
    // The socket events to wait for beyond readability: writability while answers wait, or
    // while TLS needs to write for a read.
    bool WantsWrite() const { return queued_ > 0 || tlsWantsWrite_; }
    // A write that TLS can only finish after reading (a key update).
    bool WriteWantsRead() const { return writeWantsRead_; }
    const std::string &Error() const { return error_; }
    // Sends TLS's close_notify when it can, then shuts the stream down.
    void Shutdown();

private:
    // One recv or SSL_read/SSL_write: bytes moved, 0 when nothing can move now, -1 at the end
    // of the stream or on failure (error_ set for a failure).
    long ReceiveSome(void *buffer, std::size_t count);
    long SendSome(const void *buffer, std::size_t count);
    bool Handshake();

    struct TChunk {
        std::vector<unsigned char> Bytes;
        std::shared_ptr<const std::string> Shared;
        const unsigned char *Data() const {
            return Shared ? reinterpret_cast<const unsigned char *>(Shared->data()) : Bytes.data();
        }
        std::size_t Size() const { return Shared ? Shared->size() : Bytes.size(); }
    };

    int fd_;
    std::string peer_, address_;
    SSL *ssl_ = nullptr;
    bool handshakeDone_ = false;
    bool tlsWantsWrite_ = false;
    bool writeWantsRead_ = false;
    bool closed_ = false;
    std::string error_;

    unsigned char header_[kFrameHeaderSize] = {};
    std::size_t headerHave_ = 0;
    std::chrono::steady_clock::time_point frameStarted_{};
    std::unique_ptr<TFrameBuffer> frame_;
    std::size_t payloadHave_ = 0;
    bool frameReady_ = false;

    std::deque<TChunk> out_;
    std::size_t outOffset_ = 0;  // of the first chunk
    std::size_t queued_ = 0;
};

}  // namespace mervalo::server
