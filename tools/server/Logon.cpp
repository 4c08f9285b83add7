/*
 * Decides who a new connection is and what it may do. ParseLogonRequest turns the request bytes
 * into a TLogonRequest, PeerHost and IsLoopbackAddress describe the peer, and TLogonCheck::Decide
 * weighs both against the accounts and the per-address TLogonGuard. Once Decide has called the
 * guard's Begin successfully, every path ends the check through Fail or the guard's Succeeded, so
 * no address is left marked as being checked. PutLogonAnswer writes the verdict as a frame, and
 * ChangesRefusal with RefuseAllChanges answer configuration changes from a role that may not make
 * them.
 */
#include "Logon.h"

#include "model/XmlSupport.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/Frame.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sodium.h>

namespace mervalo::server {

using accounts::TRole;

// The password is wiped with sodium_memzero, which the compiler may not drop the way it may drop a
// plain write to memory about to be freed.
TLogonRequest::~TLogonRequest() {
    if (!Password.empty()) sodium_memzero(Password.data(), Password.size());
}

void ParseLogonRequest(const unsigned char *p, std::uint32_t length, TLogonRequest &out) {
    if (length >= 8)
        out.Version = std::to_string(GetLE<std::uint16_t>(p)) + '.' + std::to_string(GetLE<std::uint16_t>(p + 2)) +
                      '.' + std::to_string(GetLE<std::uint16_t>(p + 4)) + '.' +
                      std::to_string(GetLE<std::uint16_t>(p + 6));
    // A request of 17 bytes or fewer carries no credentials.
    if (length <= kLogonFixedBytes) return;  // an old terminal: no credentials
    out.HasCredentials = true;
    std::uint32_t at = kLogonFixedBytes;
    // Each field is a 16-bit length, then that many bytes. Because at never passes length, the
    // checks are written as subtractions so they cannot overflow: with 2 bytes left and n = 5, the
    // field fails.
    auto field = [&](std::string &target) {
        if (length - at < 2) return false;
        const std::uint16_t n = GetLE<std::uint16_t>(p + at);
        at += 2;
        if (length - at < n) return false;
        target.assign(reinterpret_cast<const char *>(p + at), n);
        at += n;
        return true;
    };
    // If the user name does not fit, the password is not read. Bytes left over after the password
    // also make the request malformed.
    out.Malformed = !field(out.User) || !field(out.Password) || at != length;
}

// Only the text after the last colon is dropped, so "::1:5000" gives "::1" and text without a
// colon comes back whole.
std::string PeerHost(const std::string &peerText) {
    const std::size_t colon = peerText.rfind(':');
    std::string host = colon == std::string::npos ? peerText : peerText.substr(0, colon);
    // An IPv4 peer of the dual-stack listener is named as IPv4, as its owner knows it.
    constexpr std::string_view kMapped = "::ffff:";
    in_addr v4{};
    if (host.rfind(kMapped, 0) == 0 && inet_pton(AF_INET, host.c_str() + kMapped.size(), &v4) == 1)
        host.erase(0, kMapped.size());
    return host;
}

bool IsLoopbackAddress(const std::string &host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6.s6_addr, kLoopback6, 16) == 0) return true;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(v6.s6_addr, kMapped, 12) == 0 && v6.s6_addr[12] == 127;
}

namespace {

// Rounds up, so a wait of 0.2 s is logged as "1 s" and a positive wait never reads as "0 s".
std::string Seconds(TLogonGuard::Clock::duration d) {
    const double s = std::chrono::duration<double>(d).count();
    return std::to_string(static_cast<long long>(std::ceil(s))) + " s";
}

}  // namespace

// Must only follow a Begin that returned zero, because guard_.Failed ends that check. Every reason
// for failing answers WrongCredentials.
TLogonDecision TLogonCheck::Fail(const TLogonPeer &peer, const std::string &why, TLogonGuard::Clock::time_point now) {
    TLogonDecision d;
    d.Outcome = TLogonOutcome::WrongCredentials;
    const auto wait = guard_.Failed(peer.Address, now);
    d.Log = "log-on from " + peer.Address + " refused: " + why + "; the next password from " + peer.Address +
            " is checked after " + Seconds(wait);
    return d;
}

TLogonDecision TLogonCheck::Decide(const TLogonRequest &request, const TLogonPeer &peer,
                                   TLogonGuard::Clock::time_point now) {
    TLogonDecision d;
    // No accounts, or no credentials: accepted as anonymous (the default role) without consulting
    // the guard.
    if (!accounts_ || !request.HasCredentials) {
        d.Log = "log-on of terminal " + request.Version + " from " + peer.Address + " accepted, anonymous" +
                (request.HasCredentials ? " (this server has no accounts; the credentials were ignored)" : "");
        return d;
    }
    // Checked before the guard, so a refused plain password neither counts as a failure nor
    // lengthens the address's wait.
    if (!peer.Encrypted && !peer.Loopback && !allowPlain_) {
        d.Outcome = TLogonOutcome::PlainPassword;
        d.Log = "log-on from " + peer.Address +
                " refused: a password over a plain connection from an address that is not loopback "
                "(--allow-plain-passwords takes it)";
        return d;
    }
    // A non-zero wait refuses without calling Failed, so retries during the wait do not extend it.
    if (const auto wait = guard_.Begin(peer.Address, now); wait > TLogonGuard::Clock::duration::zero()) {
        d.Outcome = TLogonOutcome::TryLater;
        d.Log = "log-on from " + peer.Address + " refused: too many failures, " + Seconds(wait) + " still to wait";
        return d;
    }
    // Malformed or oversized credentials count as failures, just like a wrong password.
    if (request.Malformed) return Fail(peer, "credentials that do not fit the frame", now);
    if (request.User.size() > accounts::kMaxUserName || request.Password.size() > accounts::kMaxPassword)
        return Fail(peer, "user name or password too long", now);
    const accounts::TAccounts::TResult result = accounts_->Verify(request.User, request.Password);
    if (!result.Accepted)
        // Only a name that is an account is repeated: an unknown one may be a password typed
        // into the wrong field.
        return Fail(peer, result.KnownName ? "wrong password for user \"" + request.User + "\"" : "unknown user name",
                    now);
    // Success erases the address's failure history.
    guard_.Succeeded(peer.Address);
    d.Role = result.Role;
    d.User = request.User;
    d.Log = "log-on of terminal " + request.Version + " from " + peer.Address + " accepted, user \"" + request.User +
            "\" (" + accounts::RoleName(result.Role) + ")";
    return d;
}

void PutLogonAnswer(TFrameBuffer &out, TLogonOutcome outcome, TRole role) {
    out.Start(kFrameLogon);
    out.PutU8(static_cast<std::uint8_t>(role));
    for (int i = 0; i < 7; ++i) out.PutU8(0);
    out.PutU32(static_cast<std::uint32_t>(outcome));
    out.PutU32(0);
}

std::string ChangesRefusal(bool serverHasAccounts, TRole role, const std::string &user) {
    // An engineer may always make changes; the other messages say what the caller lacks.
    if (role == TRole::Engineer) return {};
    if (!serverHasAccounts)
        return "configuration changes need an engineer's account, and this server has no accounts: start it "
               "with --users FILE after adding one with \"mervalo_users FILE add NAME engineer\"";
    if (role == TRole::Anonymous)
        return "configuration changes need an engineer's account; log on with one (accounts are added with "
               "\"mervalo_users FILE add NAME engineer\")";
    return "configuration changes need an engineer's account; user \"" + user + "\" is " +
           (role == TRole::Operator ? "an operator" : "a viewer");
}

TChangesAnswer RefuseAllChanges(const std::string &changes, const std::string &reason) {
    TChangesAnswer answer;
    try {
        TXmlSource source(QByteArray::fromStdString(changes));
        // Each element child of the root gets the next index: three elements and a comment give
        // Received 3 and indices 0, 1 and 2.
        for (pugi::xml_node n : source.Root().children())
            if (n.type() == pugi::node_element)
                answer.Refused.push_back({answer.Received++, reason});
    } catch (const std::exception &) {
        // HasList stays false and Received stays 0.
        return answer;  // not a document: nothing received, nothing to name
    }
    answer.HasList = true;
    return answer;
}

}  // namespace mervalo::server
