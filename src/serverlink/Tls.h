#pragma once
// TLS for the server link through OpenSSL, on our own sockets: the contexts of both ends and
// the certificate fingerprint the terminal pins when it has no CA file to check against.

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace mervalo {

// A configured OpenSSL context (TLS 1.2 or later). Shared by every connection made from it.
class TTlsContext {
public:
    ~TTlsContext();
    TTlsContext(const TTlsContext &) = delete;
    TTlsContext &operator=(const TTlsContext &) = delete;

    // The server's context with its certificate (chain) and private key, both PEM files.
    // Null with errorText set when either cannot be used.
    static std::shared_ptr<TTlsContext> Server(const std::string &certFile, const std::string &keyFile,
                                               std::string &errorText);
    // The terminal's context. With a CA file the server's certificate must chain to it and
    // name the host; without one every certificate passes the handshake and the caller pins it.
    static std::shared_ptr<TTlsContext> Client(const std::string &caFile, std::string &errorText);

    SSL_CTX *Handle() const { return ctx_; }
    bool Verifies() const { return verifies_; }

private:
    TTlsContext(SSL_CTX *ctx, bool verifies) : ctx_(ctx), verifies_(verifies) {}
    SSL_CTX *ctx_;
    bool verifies_;
};

// SHA-256 of the certificate's DER form as colon-separated upper-case hex pairs.
std::string CertificateFingerprint(X509 *certificate);

// OpenSSL's queued errors as one line (and the queue emptied); fallback when there are none.
std::string TlsErrorText(const std::string &fallback = "TLS failure");

}  // namespace mervalo
