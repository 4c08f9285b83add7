/*
 * A nonblocking TCP stream and listener over POSIX sockets, with optional client-side TLS through
 * OpenSSL placed under the same read and write loops. Connect resolves the host and tries each
 * address against one deadline, checking for cancellation while it waits, and StartTls then runs
 * the handshake on the connected descriptor. ReceiveSome and SendSome hide whether bytes go
 * through recv/send or SSL_read/SSL_write. They report EAGAIN together with waitEvents_, so
 * ReadExact and Write poll for the right direction and try again. Disconnect only shuts the socket
 * down; CloseSocket, called from the destructor, a new Connect or a failed StartTls, frees the TLS
 * session and closes the descriptor under lifeMutex_.
 */
#include "serverlink/TcpConnection.h"

#include "serverlink/Tls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mervalo {

namespace {

// With a cancel check, each poll lasts at most 100 ms, so the check is asked about ten times a
// second.
constexpr long long kCancelCheckMs = 100;

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SetNoDelay(int fd) {
    int one = 1;
    // Sending small frames at once, without waiting to gather them, keeps requests and answers
    // quick.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on socket pairs
}

// Waits for the events on fd; the time-out is restarted by the caller after progress.
// Returns poll's revents, 0 on time-out.
short WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        // A negative time-out waits without limit.
        int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        // After a signal the wait starts again with the full time-out.
        if (errno != EINTR) throw TSocketError(std::strerror(errno));
    }
}

std::string AddressText(const sockaddr *sa) {
    char host[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (sa->sa_family == AF_INET) {
        auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        auto *in = reinterpret_cast<const sockaddr_in6 *>(sa);
        inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        port = ntohs(in->sin6_port);
    } else {
        return {};
    }
    return std::string(host) + ':' + std::to_string(port);
}

}  // namespace

TTcpConnection::TTcpConnection(int connectedSocket) : fd_(connectedSocket) {
    // A negative descriptor leaves the connection unconnected.
    if (fd_ >= 0) {
        SetNonBlocking(fd_);
        SetNoDelay(fd_);
        connected_.store(true, std::memory_order_release);
    }
}

TTcpConnection::~TTcpConnection() { CloseSocket(); }

void TTcpConnection::CloseSocket() {
    std::lock_guard lock(lifeMutex_);
    // Buffered bytes are dropped, so a later connection never hands out bytes of the old one.
    inStart_ = inEnd_ = 0;
    connected_.store(false, std::memory_order_release);
    // The TLS session goes before its descriptor and takes its context with it.
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
        tlsContext_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int TTcpConnection::StartTls(std::shared_ptr<TTlsContext> context, const std::string &host, int timeoutMs,
                             std::string &errorText) {
    // Needs a connected plain stream and a context; a second StartTls on the same stream is
    // refused.
    if (fd_ < 0 || ssl_ || !context) {
        errorText = "not connected";
        return -1;
    }
    ERR_clear_error();
    SSL *ssl = SSL_new(context->Handle());
    if (!ssl || SSL_set_fd(ssl, fd_) != 1) {
        errorText = TlsErrorText("cannot start TLS");
        SSL_free(ssl);
        CloseSocket();
        return -1;
    }
    in6_addr any{};
    // Host names go to SNI; a literal IPv4 or IPv6 address is only used for the certificate check.
    const bool numeric = inet_pton(AF_INET, host.c_str(), &any) == 1 || inet_pton(AF_INET6, host.c_str(), &any) == 1;
    // SSL_set_tlsext_host_name, without the macro's old-style cast.
    if (!numeric) SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(host.c_str()));
    if (context->Verifies()) {
        // The certificate must name the server as the path does: a name, or an address.
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
        // When the context verifies, the certificate must carry that IP address for a numeric
        // host, and the host name otherwise.
        if (numeric)
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        else
            SSL_set1_host(ssl, host.c_str());
    }
    SSL_set_connect_state(ssl);
    // One deadline for the whole handshake: the remaining time is computed again before each wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = SSL_do_handshake(ssl);
        if (r == 1) break;
        const int error = SSL_get_error(ssl, r);
        short wait = 0;
        if (error == SSL_ERROR_WANT_READ) wait = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE) wait = POLLOUT;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // wait stays 0 for any error other than "wants read/write", which ends the handshake at
        // once. A want that times out gives the time-out text; otherwise a failed certificate
        // check is reported before the generic TLS error.
        if (wait == 0 || left.count() <= 0 || WaitFor(fd_, wait, static_cast<int>(left.count())) == 0) {
            if (wait != 0) {
                errorText = "no TLS handshake within the time-out";
            } else if (SSL_get_verify_result(ssl) != X509_V_OK) {
                errorText = X509_verify_cert_error_string(SSL_get_verify_result(ssl));
            } else {
                errorText = TlsErrorText(error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN
                                             ? "the server closed the connection during the TLS handshake"
                                             : "TLS handshake failed");
            }
            ERR_clear_error();
            SSL_free(ssl);
            CloseSocket();
            return -1;
        }
    }
    // ssl_ is set only after success, so Encrypted() stays false after a failed handshake.
    std::lock_guard lock(lifeMutex_);
    ssl_ = ssl;
    tlsContext_ = std::move(context);
    return 0;
}

std::string TTcpConnection::PeerFingerprint() const {
    if (!ssl_) return {};
    // The "get1" call adds a reference, which X509_free below gives back.
    X509 *certificate = SSL_get1_peer_certificate(ssl_);
    std::string out = CertificateFingerprint(certificate);
    X509_free(certificate);
    return out;
}

long TTcpConnection::TlsResult(int result) {
    // Example: SSL_read needs more bytes from the socket → -1, errno EAGAIN, waitEvents_ POLLIN,
    // and the caller polls and retries.
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        waitEvents_ = POLLIN;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        waitEvents_ = POLLOUT;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // A syscall error with errno 0 or EAGAIN becomes ECONNRESET, so ReadExact throws instead
        // of waiting for bytes that will not come.
        if (errno == 0 || errno == EAGAIN) errno = ECONNRESET;
        return -1;
    default:
        ERR_clear_error();
        errno = EPROTO;
        return -1;
    }
}

long TTcpConnection::ReceiveSome(void *buffer, std::size_t count) {
    // Plain reads wait for POLLIN; TlsResult may change it to POLLOUT when the TLS layer must
    // write first.
    waitEvents_ = POLLIN;
    if (!ssl_) return ::recv(fd_, buffer, count, 0);
    // SSL_read takes an int count, so a request is capped at 1 GiB.
    const int r = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(count, 1u << 30)));
    return r > 0 ? r : TlsResult(r);
}

long TTcpConnection::SendSome(const void *buffer, std::size_t count) {
    waitEvents_ = POLLOUT;
    // MSG_NOSIGNAL: a peer that closed gives EPIPE instead of a signal that would end the process.
    if (!ssl_) return ::send(fd_, buffer, count, MSG_NOSIGNAL);
    const int r = SSL_write(ssl_, buffer, static_cast<int>(std::min<std::size_t>(count, 1u << 30)));
    return r > 0 ? r : TlsResult(r);
}

int TTcpConnection::Connect(const std::string &host, std::uint16_t port, int timeoutMs,
                            const std::function<bool()> &cancelled) {
    CloseSocket();
    // Stays kNoSuchHost only when no address was tried; otherwise it ends as the last attempt's
    // failure, or 0 after success.
    connectFailure_ = kNoSuchHost;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string service = std::to_string(port);
    // On an empty host or a failed lookup, list is still null, so nothing needs freeing.
    if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    // Example: a name resolving to an IPv6 and an IPv4 address whose IPv6 attempt is refused goes
    // on to try IPv4, within the same deadline.
    for (addrinfo *ai = list; ai && result != 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            connectFailure_ = errno;
            continue;
        }
        SetNonBlocking(fd);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0) connectFailure_ = errno;
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int pr;
            bool gaveUp = false;
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                // Example with a cancel check and 250 ms left: the poll waits 100 ms, times out,
                // and the check is asked. With 80 ms left it waits 80 ms, and since left ≤ wait
                // the loop ends as a time-out.
                long long wait = std::max<long long>(0, left.count());
                if (cancelled) wait = std::min<long long>(wait, kCancelCheckMs);
                pr = ::poll(&p, 1, static_cast<int>(wait));
                if (pr < 0 && errno == EINTR) continue;
                if (pr != 0 || left.count() <= wait) break;
                if (cancelled()) {
                    gaveUp = true;
                    break;
                }
            }
            int err = 0;
            socklen_t len = sizeof err;
            // SO_ERROR holds the result of the connect that was in progress. A nonzero value, such
            // as ECONNREFUSED, becomes the failure.
            if (pr > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) r = 0;
            else if (pr > 0) connectFailure_ = err;
            else if (pr == 0) connectFailure_ = gaveUp ? kCancelled : kTimedOut;
        }
        if (r == 0) {
            SetNoDelay(fd);
            std::lock_guard lock(lifeMutex_);
            fd_ = fd;
            connected_.store(true, std::memory_order_release);
            connectFailure_ = 0;
            result = 0;
        } else {
            ::close(fd);
        }
        // No further address is tried once the deadline has passed or the attempt was cancelled.
        if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) break;
    }
    ::freeaddrinfo(list);
    return result;
}

void TTcpConnection::Disconnect() {
    std::lock_guard lock(lifeMutex_);
    // shutdown, not close: the descriptor stays valid for a reader in another thread, which
    // wakes with end-of-stream; the descriptor is closed when the object goes.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    connected_.store(false, std::memory_order_release);
}

void TTcpConnection::ReadExact(void *buffer, std::size_t count) {
    // Example: a 1-byte read with an empty buffer receives up to 65536 bytes into inBuffer_ and
    // hands out 1; the next small reads are served from what is left.
    auto *out = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (inStart_ < inEnd_) {
            const std::size_t take = std::min(count - done, inEnd_ - inStart_);
            std::memcpy(out + done, inBuffer_.data() + inStart_, take);
            inStart_ += take;
            done += take;
            continue;
        }
        if (fd_ < 0) throw TSocketError("not connected");
        if (inBuffer_.empty()) inBuffer_.resize(kInBufferSize);
        // Large remainders go straight to the caller; small ones fill the buffer for later reads.
        const bool direct = count - done >= inBuffer_.size();
        long n = direct ? ReceiveSome(out + done, count - done) : ReceiveSome(inBuffer_.data(), inBuffer_.size());
        if (n > 0) {
            if (direct) {
                done += static_cast<std::size_t>(n);
            } else {
                inStart_ = 0;
                inEnd_ = static_cast<std::size_t>(n);
            }
            continue;
        }
        if (n == 0) throw TSocketError("connection closed by peer");
        // Interrupted calls retry at once; EAGAIN falls through to the wait below.
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw TSocketError(std::strerror(errno));
        // waitEvents_ comes from the last ReceiveSome, since TLS may need POLLOUT. The time-out
        // covers each wait, not the whole read, so a peer that keeps sending slowly never times
        // out.
        short ev = WaitFor(fd_, waitEvents_, readTimeoutMs_);
        if (ev == 0) throw TReadTimeout();
        // POLLHUP/POLLERR: the next recv reports end-of-stream or the error.
    }
}

bool TTcpConnection::WaitReadable(int timeoutMs) {
    if (inStart_ < inEnd_) return true;
    if (fd_ < 0) return false;
    // Bytes TLS has already decrypted sit inside the session, where a poll on the socket would not
    // see them.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    return WaitFor(fd_, POLLIN, timeoutMs) != 0;
}

TTcpConnection::TWaitResult TTcpConnection::WaitReadableOrWoken(int timeoutMs, int wakeFd) {
    if (inStart_ < inEnd_) return TWaitResult::Readable;
    if (fd_ < 0) return TWaitResult::TimedOut;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // With wakeFd at -1 only the socket is polled.
        const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r > 0) break;
        if (r == 0) return TWaitResult::TimedOut;
        if (errno != EINTR) throw TSocketError(std::strerror(errno));
    }
    // POLLHUP/POLLERR count as readable: the next read reports end-of-stream or the error.
    return p[0].revents ? TWaitResult::Readable : TWaitResult::Woken;
}

void TTcpConnection::Write(const void *buffer, std::size_t count) {
    auto *in = static_cast<const unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Checked on every round, so a Disconnect from another thread ends an unfinished write
        // with TSocketError.
        if (fd_ < 0 || !Connected()) throw TSocketError("not connected");
        long n = SendSome(in + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit until the socket can take more bytes; only an error or
            // hang-up on the socket ends the wait.
            short ev = WaitFor(fd_, waitEvents_, -1);
            if (ev & (POLLERR | POLLHUP | POLLNVAL)) throw TSocketError("connection lost while writing");
            continue;
        }
        throw TSocketError(n < 0 ? std::strerror(errno) : "write failed");
    }
}

std::string TTcpConnection::PeerText() const {
    if (fd_ < 0) return {};
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Fails for a socket that is not connected, giving an empty text.
    if (::getpeername(fd_, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return {};
    return AddressText(reinterpret_cast<sockaddr *>(&ss));
}

TTcpListener::~TTcpListener() { Close(); }

int TTcpListener::Listen(const std::string &address, std::uint16_t port, std::string *errorText) {
    Close();
    const std::string service = std::to_string(port);
    std::string lastError = "no address";
    // Every interface: the IPv6 wildcard takes IPv4 clients too; without IPv6, plain IPv4.
    const int families[] = {address.empty() ? AF_INET6 : AF_UNSPEC, AF_INET};
    for (int family : families) {
        if (fd_ >= 0 || (family == AF_INET && !address.empty())) break;
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo *list = nullptr;
        int gai = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &list);
        if (gai != 0) {
            lastError = ::gai_strerror(gai);
            continue;
        }
        for (addrinfo *ai = list; ai && fd_ < 0; ai = ai->ai_next) {
            int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) {
                lastError = std::strerror(errno);
                continue;
            }
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (ai->ai_family == AF_INET6) {
                int zero = 0;
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            }
            if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
                sockaddr_storage ss{};
                socklen_t len = sizeof ss;
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
                // With port 0, the kernel's choice is read back here for Port().
                port_ = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
                fd_ = fd;
            } else {
                lastError = std::strerror(errno);
                ::close(fd);
            }
        }
        ::freeaddrinfo(list);
    }
    if (fd_ < 0) {
        if (errorText) *errorText = lastError;
        return -1;
    }
    return 0;
}

int TTcpListener::Accept(int timeoutMs) {
    // Returns -1 on time-out or a poll error; accept4 itself can also return -1.
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0 || !(p.revents & POLLIN)) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void TTcpListener::Close() {
    // Closing twice is harmless: fd_ is -1 after the first close.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace mervalo
