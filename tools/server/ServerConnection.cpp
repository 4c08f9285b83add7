/*
 * Serves one non-blocking socket, plain or wrapped in a server-side TLS session. ReceiveSome and
 * SendSome reduce recv/send or SSL_read/SSL_write to a single result: bytes moved, 0 for "nothing
 * now" or -1 for end or failure. Read builds one frame across calls, header first and then a
 * payload buffer sized from it, and keeps that partial state until TakeFrame resets it. Queue and
 * Flush keep answers in a deque with an offset into its first chunk, so a write cut short resumes
 * where it stopped. With TLS, the handshake runs inside whichever of Read and Flush the loop calls
 * first.
 */
#include "ServerConnection.h"

#include "serverlink/ByteOrder.h"
#include "serverlink/Tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mervalo::server {

namespace {

// The peer's address; an IPv4 peer of the dual-stack listener shows as plain IPv4, so that
// it counts as the same address whichever way it came in.
void PeerAddress(int fd, std::string &address, std::string &peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // When getpeername fails, both strings keep their earlier values.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return;
    char host[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (ss.ss_family == AF_INET) {
        auto *in = reinterpret_cast<const sockaddr_in *>(&ss);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        auto *in = reinterpret_cast<const sockaddr_in6 *>(&ss);
        // A v4-mapped address carries the IPv4 address in the last 4 of its 16 bytes, hence the
        // offset of 12.
        if (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr))
            inet_ntop(AF_INET, in->sin6_addr.s6_addr + 12, host, sizeof host);
        else
            inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        port = ntohs(in->sin6_port);
    } else {
        // Any other family leaves address and peer untouched.
        return;
    }
    address = host;
    peer = address + ':' + std::to_string(port);
}

}  // namespace

TServerConnection::TServerConnection(int fd, const std::shared_ptr<TTlsContext> &tls) : fd_(fd) {
    const int flags = fcntl(fd_, F_GETFL, 0);
    // When F_GETFL fails, the socket is left as it was.
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    int one = 1;
    // Turns off Nagle's algorithm, so a small answer frame goes out without waiting for more bytes
    // to join it.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    PeerAddress(fd_, address_, peer_);
    if (tls) {
        ssl_ = SSL_new(tls->Handle());
        // SSL_set_fd returns 1 on success, and SSL_free ignores a null pointer, so this one branch
        // covers both failures.
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
            SSL_free(ssl_);  // the socket stays with the caller, who closes it
            throw std::runtime_error(TlsErrorText("cannot start TLS"));
        }
        // The handshake only starts later, when Read or Flush calls SSL_do_handshake.
        SSL_set_accept_state(ssl_);
    }
}

TServerConnection::~TServerConnection() {
    SSL_free(ssl_);
    ::close(fd_);
}

bool TServerConnection::Handshake() {
    // Clears the error queue so that SSL_get_error and TlsErrorText see only this call's errors.
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_);
    // Reset on every attempt and set again only when OpenSSL asks to write.
    tlsWantsWrite_ = false;
    if (r == 1) {
        handshakeDone_ = true;
        return true;
    }
    // True means either done or still waiting for the peer, so callers tell the two apart with
    // handshakeDone_.
    switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
        return true;
    case SSL_ERROR_WANT_WRITE:
        tlsWantsWrite_ = true;
        return true;
    default:
        error_ = "TLS handshake failed (" + TlsErrorText("the peer went") + ")";
        return false;
    }
}

long TServerConnection::ReceiveSome(void *buffer, std::size_t count) {
    if (!ssl_) {
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, count, 0);
            if (n > 0) return n;
            // recv returns 0 at an orderly end of stream: -1 with error_ left empty, which Read
            // reports as Closed rather than Failed.
            if (n == 0) return -1;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            error_ = std::strerror(errno);
            return -1;
        }
    }
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer, static_cast<int>(count));
    if (n > 0) return n;
    switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_WANT_READ:
        return 0;
    // A read can need a write first, so the loop must also wait for writability.
    case SSL_ERROR_WANT_WRITE:
        tlsWantsWrite_ = true;
        return 0;
    // The peer sent close_notify: a clean end, so error_ stays empty.
    case SSL_ERROR_ZERO_RETURN:
        return -1;
    default:
        error_ = TlsErrorText("TLS read failed");
        return -1;
    }
}

long TServerConnection::SendSome(const void *buffer, std::size_t count) {
    // Cleared on each call, so WriteWantsRead describes only the latest write.
    writeWantsRead_ = false;
    if (!ssl_) {
        for (;;) {
            // MSG_NOSIGNAL makes a send to a vanished peer fail with EPIPE instead of raising
            // SIGPIPE.
            const ssize_t n = ::send(fd_, buffer, count, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            error_ = std::strerror(errno);
            return -1;
        }
    }
    ERR_clear_error();
    // Caps each write at 1 MiB, which keeps the count within int. A 3 MiB document therefore takes
    // at least three writes.
    const int n = SSL_write(ssl_, buffer, static_cast<int>(std::min<std::size_t>(count, 1u << 20)));
    if (n > 0) return n;
    switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_WANT_WRITE:
        return 0;
    case SSL_ERROR_WANT_READ:
        writeWantsRead_ = true;
        return 0;
    default:
        error_ = TlsErrorText("TLS write failed");
        return -1;
    }
}

TServerConnection::TRead TServerConnection::Read(std::uint32_t payloadLimit) {
    // A frame that has not been taken is reported again without reading on, so the bytes of the
    // next frame stay in the socket.
    if (frameReady_) return TRead::Frame;
    if (closed_) return TRead::Closed;
    if (ssl_ && !handshakeDone_) {
        if (!Handshake()) return TRead::Failed;
        if (!handshakeDone_) return TRead::Waiting;
    }
    // Cleared here so that only the reads of this call can set it again.
    tlsWantsWrite_ = false;
    for (;;) {
        long n;
        if (headerHave_ < kFrameHeaderSize) {
            n = ReceiveSome(header_ + headerHave_, kFrameHeaderSize - headerHave_);
            if (n > 0) {
                // Marks the first byte of a frame, for the loop's frame time-out.
                if (headerHave_ == 0) frameStarted_ = std::chrono::steady_clock::now();
                headerHave_ += static_cast<std::size_t>(n);
                if (headerHave_ == kFrameHeaderSize) {
                    // Byte 0 is the type and bytes 1 to 4 the little-endian payload length. For
                    // example, header bytes 07 10 00 00 00 give type 7 and 16 payload bytes.
                    const auto length = GetLE<std::uint32_t>(header_ + 1);
                    if (length > payloadLimit) return TRead::TooLong;
                    // Room for exactly this frame: a connection holds no buffer between requests.
                    frame_ = std::make_unique<TFrameBuffer>(length);
                    frame_->SetType(header_[0]);
                    frame_->SetLength(length);
                    payloadHave_ = 0;
                }
            }
        } else {
            const std::size_t length = frame_->Length();
            // When the payload is already whole there is nothing to receive, and n = 1 stands for
            // progress so the loop neither waits nor closes.
            n = length == payloadHave_ ? 1 : ReceiveSome(frame_->Payload() + payloadHave_, length - payloadHave_);
            if (length > payloadHave_ && n > 0) payloadHave_ += static_cast<std::size_t>(n);
        }
        // closed_ makes every later Read return Closed without touching the socket.
        if (n < 0) {
            closed_ = true;
            return error_.empty() ? TRead::Closed : TRead::Failed;
        }
        // This is also checked right after a header completes, so a frame with an empty payload is
        // ready as soon as its header is.
        if (headerHave_ == kFrameHeaderSize && payloadHave_ == frame_->Length()) {
            frameReady_ = true;
            return TRead::Frame;
        }
        // Any progress loops again, so a header and payload that arrived together are both taken
        // in one call.
        if (n == 0) return TRead::Waiting;
    }
}

std::unique_ptr<TFrameBuffer> TServerConnection::TakeFrame() {
    // Resets the counters, so the next Read starts on a new header.
    if (!frameReady_) return nullptr;
    frameReady_ = false;
    headerHave_ = payloadHave_ = 0;
    return std::move(frame_);
}

// SSL_pending counts decrypted bytes already held in memory; a loop that waits only for the socket
// to become readable would never see them.
bool TServerConnection::HasBuffered() const { return ssl_ && handshakeDone_ && SSL_pending(ssl_) > 0; }

void TServerConnection::Queue(std::vector<unsigned char> bytes) {
    // An empty chunk would make every send return 0, and Flush would stall on it for good.
    if (bytes.empty()) return;
    queued_ += bytes.size();
    out_.push_back(TChunk{std::move(bytes), nullptr});
}

void TServerConnection::Queue(std::shared_ptr<const std::string> bytes) {
    if (!bytes || bytes->empty()) return;
    queued_ += bytes->size();
    out_.push_back(TChunk{{}, std::move(bytes)});
}

bool TServerConnection::Flush() {
    // Nothing is sent before the handshake ends; Flush advances the handshake instead.
    if (ssl_ && !handshakeDone_) return Handshake();
    while (!out_.empty()) {
        const TChunk &chunk = out_.front();
        const long n = SendSome(chunk.Data() + outOffset_, chunk.Size() - outOffset_);
        if (n < 0) {
            if (error_.empty()) error_ = "connection lost while writing";
            return false;
        }
        // The peer takes no more for now; out_ and outOffset_ keep the position for the next call.
        if (n == 0) return true;
        outOffset_ += static_cast<std::size_t>(n);
        // queued_ counts the unsent bytes of every chunk, so WantsWrite drops once all of them are
        // written.
        queued_ -= static_cast<std::size_t>(n);
        if (outOffset_ == chunk.Size()) {
            out_.pop_front();
            outOffset_ = 0;
        }
    }
    return true;
}

void TServerConnection::Shutdown() {
    if (ssl_ && handshakeDone_) {
        ERR_clear_error();
        // The descriptor itself is closed only by the destructor.
        SSL_shutdown(ssl_);  // one try: a peer that does not take it gets the plain end of stream
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace mervalo::server
