#pragma once
// The log-on of a connection: who it is and what it may do. The request is the 17 bytes every
// terminal sends (version, two zero fields, a zero byte), optionally followed by credentials:
// a 16-bit little-endian length and the UTF-8 user name, then a 16-bit length and the UTF-8
// password. The answer's byte 0 carries the role, its 32-bit fields at 8 and 12 the outcome.

#include "Accounts.h"
#include "LogonGuard.h"

#include "serverlink/ChangesAnswer.h"

#include <cstdint>
#include <string>

namespace mervalo {
class TFrameBuffer;
}

namespace mervalo::server {

// The fixed part every log-on request carries before the credentials.
inline constexpr std::uint32_t kLogonFixedBytes = 17;

// The first of the two 32-bit answer fields (the second stays 0).
enum class TLogonOutcome : std::uint32_t {
    Accepted = 0,
    WrongCredentials = 1,  // also credentials that are too long or do not add up
    PlainPassword = 2,     // a password over a plain connection from an address that is not loopback
    TryLater = 3,          // this address failed lately and still waits
};

struct TLogonRequest {
    TLogonRequest() = default;
    TLogonRequest(const TLogonRequest &) = delete;
    TLogonRequest &operator=(const TLogonRequest &) = delete;
    ~TLogonRequest();  // the password's bytes are wiped

    std::string Version = "?";
    bool HasCredentials = false;
    bool Malformed = false;  // a credentials block whose lengths do not fit the frame
    std::string User;
    std::string Password;
};

void ParseLogonRequest(const unsigned char *payload, std::uint32_t length, TLogonRequest &out);

// Where a log-on comes from. Encrypted is set by a connection that speaks TLS.
struct TLogonPeer {
    std::string Address;  // without the port
    bool Loopback = false;
    bool Encrypted = false;
};

// "host:port" as TTcpConnection::PeerText gives it, without the port.
std::string PeerHost(const std::string &peerText);
// 127.0.0.0/8, ::1, and IPv4 loopback mapped into IPv6.
bool IsLoopbackAddress(const std::string &host);

struct TLogonDecision {
    TLogonOutcome Outcome = TLogonOutcome::Accepted;
    accounts::TRole Role = accounts::TRole::Anonymous;
    std::string User;  // the account, when accepted with one
    std::string Log;   // what the server log says about it (never a password)
};

class TLogonCheck {
public:
    // accounts null: the server has none, so everyone is an anonymous viewer.
    TLogonCheck(const accounts::TAccounts *accounts, bool allowPlainPasswords)
        : accounts_(accounts), allowPlain_(allowPlainPasswords) {}

    bool HasAccounts() const { return accounts_ != nullptr; }
    TLogonDecision Decide(const TLogonRequest &request, const TLogonPeer &peer,
                          TLogonGuard::Clock::time_point now = TLogonGuard::Clock::now());

private:
    TLogonDecision Fail(const TLogonPeer &peer, const std::string &why, TLogonGuard::Clock::time_point now);

    const accounts::TAccounts *accounts_;
    bool allowPlain_;
    TLogonGuard guard_;
};

// The answer frame: role in byte 0, bytes 1 to 7 zero, the outcome, then 0.
void PutLogonAnswer(TFrameBuffer &out, TLogonOutcome outcome, accounts::TRole role);

// Why a connection of this role may not change the configuration; empty when it may.
std::string ChangesRefusal(bool serverHasAccounts, accounts::TRole role, const std::string &user);
// The answer that refuses every change element of the document with the reason, applying
// none (counted as the merge would count them).
TChangesAnswer RefuseAllChanges(const std::string &changes, const std::string &reason);

}  // namespace mervalo::server
