#pragma once
// One TCP stream over a BSD socket, with the exact-read and time-out behaviour the frame codec
// relies on: reads wait at most the read time-out for more bytes, writes send everything.
// One thread reads and writes; Disconnect may be called from any thread and wakes a reader
// that is waiting, so an owner can end a reading thread before it frees the connection.

#include <atomic>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct ssl_st SSL;

namespace mervalo {

class TTlsContext;

// Nothing arrived within the read time-out.
class TReadTimeout : public std::runtime_error {
public:
    TReadTimeout() : std::runtime_error("read time-out") {}
};

// The peer closed the stream, or the socket failed.
class TSocketError : public std::runtime_error {
public:
    explicit TSocketError(const std::string &what) : std::runtime_error(what) {}
};

class TTcpConnection {
public:
    static constexpr int kDefaultReadTimeoutMs = 10000;

    TTcpConnection() = default;
    // Adopts a connected socket (accepted by a listener, or one end of a socket pair).
    explicit TTcpConnection(int connectedSocket);
    ~TTcpConnection();
    TTcpConnection(const TTcpConnection &) = delete;
    TTcpConnection &operator=(const TTcpConnection &) = delete;

    // 0 when connected within the time-out, -1 otherwise (name not resolved, refused, time-out).
    // Closes an open connection first. A cancel check, asked a few times a second while the
    // peer does not answer, gives up the attempt early (a terminal being closed).
    int Connect(const std::string &host, std::uint16_t port, int timeoutMs,
                const std::function<bool()> &cancelled = {});
    // Runs the client side of a TLS handshake on the connected stream; from then on every read
    // and write is encrypted. host names the server for SNI and, when the context verifies,
    // for the certificate check. 0 on success; -1 with errorText set (the connection is closed).
    int StartTls(std::shared_ptr<TTlsContext> context, const std::string &host, int timeoutMs,
                 std::string &errorText);
    bool Encrypted() const { return ssl_ != nullptr; }
    // SHA-256 fingerprint of the server's certificate (see CertificateFingerprint); empty
    // without TLS.
    std::string PeerFingerprint() const;
    // Why the last Connect failed: an errno value (ECONNREFUSED, ...), or one of these.
    static constexpr int kNoSuchHost = -1;
    static constexpr int kTimedOut = -2;
    static constexpr int kCancelled = -3;
    int ConnectFailure() const { return connectFailure_; }
    // Shuts the stream down; safe from any thread, and a reader waiting in another thread wakes.
    void Disconnect();
    bool Connected() const { return connected_.load(std::memory_order_acquire); }

    int ReadTimeout() const { return readTimeoutMs_; }
    // Negative: wait without limit.
    void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }

    // Reads exactly count bytes; each wait for more bytes lasts at most the read time-out.
    // Throws TReadTimeout or TSocketError (the connection stays as it is; callers decide).
    void ReadExact(void *buffer, std::size_t count);
    // True when bytes (or end-of-stream) are waiting within the time-out; a negative time-out waits
    // without limit.
    bool WaitReadable(int timeoutMs);
    enum class TWaitResult { Readable, Woken, TimedOut };
    // The same, and the wait also ends when wakeFd (a descriptor of another thread's wake-up,
    // -1 for none) becomes readable. Bytes count first: Readable when both are there.
    TWaitResult WaitReadableOrWoken(int timeoutMs, int wakeFd);
    // Sends all bytes; throws TSocketError.
    void Write(const void *buffer, std::size_t count);

    // Address of the peer as "host:port" (for logs); empty when unknown.
    std::string PeerText() const;

private:
    void CloseSocket();
    // One recv or SSL_read: bytes read, 0 at end-of-stream, -1 with errno (EAGAIN: wait for
    // waitEvents_ and try again).
    long ReceiveSome(void *buffer, std::size_t count);
    long SendSome(const void *buffer, std::size_t count);
    // Maps an SSL result that is not progress to the recv/send convention.
    long TlsResult(int result);

    // Bytes received ahead of what the reader asked for: small reads (a type byte, a length)
    // then cost no system call. Made by the first read, so a connection that never receives
    // (a server holding many idle clients) does not pay for it.
    std::vector<unsigned char> inBuffer_;
    std::size_t inStart_ = 0, inEnd_ = 0;
    static constexpr std::size_t kInBufferSize = 65536;

    std::mutex lifeMutex_;  // guards fd_ against a Disconnect from another thread
    int fd_ = -1;
    std::atomic<bool> connected_{false};
    int connectFailure_ = 0;
    int readTimeoutMs_ = kDefaultReadTimeoutMs;
    // TLS: the session (freed with the socket) and what the last call needs to wait for.
    std::shared_ptr<TTlsContext> tlsContext_;
    SSL *ssl_ = nullptr;
    short waitEvents_ = 0;
};

// Puts the connection's read time-out back whichever way the scope is left.
class TReadTimeoutRestorer {
public:
    explicit TReadTimeoutRestorer(TTcpConnection &c) : c_(c), saved_(c.ReadTimeout()) {}
    ~TReadTimeoutRestorer() { c_.SetReadTimeout(saved_); }
    TReadTimeoutRestorer(const TReadTimeoutRestorer &) = delete;
    TReadTimeoutRestorer &operator=(const TReadTimeoutRestorer &) = delete;

private:
    TTcpConnection &c_;
    const int saved_;
};

// A listening socket; the reference server and test peers accept from it.
class TTcpListener {
public:
    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener &) = delete;
    TTcpListener &operator=(const TTcpListener &) = delete;

    // Port 0 picks a free port; Port() tells which. Empty address: every interface.
    // 0 on success, -1 with errorText set otherwise.
    int Listen(const std::string &address, std::uint16_t port, std::string *errorText = nullptr);
    std::uint16_t Port() const { return port_; }
    // The listening socket, for an owner that waits on it with others (-1 when closed).
    int Fd() const { return fd_; }
    // A connected socket, or -1 when nothing arrived within the time-out or the listener closed.
    int Accept(int timeoutMs);
    void Close();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace mervalo
