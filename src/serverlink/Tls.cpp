#include "serverlink/Tls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace mervalo {

namespace {

SSL_CTX *NewContext(const SSL_METHOD *method, std::string &errorText) {
    SSL_CTX *ctx = SSL_CTX_new(method);
    if (!ctx) {
        errorText = TlsErrorText("cannot create a TLS context");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Non-blocking sockets: a write may finish in parts, from a buffer that moved meanwhile.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that goes without a close_notify has ended the stream, as a plain one would.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return ctx;
}

// False with errorText (naming the file as what, when given) when it cannot be read at all (OpenSSL's own words for
// that are a stack of "system lib").
bool Readable(const char *what, const std::string &file, std::string &errorText) {
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) {
        errorText = what ? std::string(what) + " " + file + ": " + std::strerror(errno) : std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

}  // namespace

TTlsContext::~TTlsContext() { SSL_CTX_free(ctx_); }

std::shared_ptr<TTlsContext> TTlsContext::Server(const std::string &certFile, const std::string &keyFile,
                                                 std::string &errorText) {
    SSL_CTX *ctx = NewContext(TLS_server_method(), errorText);
    if (!ctx) return nullptr;
    std::shared_ptr<TTlsContext> out(new TTlsContext(ctx, false));
    if (!Readable("certificate", certFile, errorText) || !Readable("private key", keyFile, errorText)) return nullptr;
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        errorText = "certificate " + certFile + ": " + TlsErrorText("unreadable");
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        errorText = "private key " + keyFile + ": " + TlsErrorText("unreadable");
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        errorText = "private key " + keyFile + " does not belong to certificate " + certFile;
        ERR_clear_error();
        return nullptr;
    }
    return out;
}

std::shared_ptr<TTlsContext> TTlsContext::Client(const std::string &caFile, std::string &errorText) {
    SSL_CTX *ctx = NewContext(TLS_client_method(), errorText);
    if (!ctx) return nullptr;
    std::shared_ptr<TTlsContext> out(new TTlsContext(ctx, !caFile.empty()));
    if (!caFile.empty()) {
        if (!Readable(nullptr, caFile, errorText)) return nullptr;  // the caller names the file
        if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
            errorText = TlsErrorText("unreadable");
            return nullptr;
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    return out;
}

std::string CertificateFingerprint(X509 *certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) out += ':';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string TlsErrorText(const std::string &fallback) {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        // "error:0A000086:SSL routines::certificate verify failed": the reason is what tells.
        const char *reason = ERR_reason_error_string(e);
        const std::string part = reason ? reason : text;
        if (out.find(part) != std::string::npos) continue;
        if (!out.empty()) out += "; ";
        out += part;
    }
    return out.empty() ? fallback : out;
}

}  // namespace mervalo
