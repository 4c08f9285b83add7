#pragma once
// The server's accounts: a text file of one account a line, "NAME:ROLE:HASH", where HASH is
// libsodium's Argon2id password string (crypto_pwhash_str). Lines starting with "#" and blank
// lines are comments. mervalo_users writes the file; mervalo_server --users reads it and checks
// log-ons against it. No password is kept in the clear anywhere, only its salted hash.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo::accounts {

// What a connection may do; the number travels in byte 0 of the log-on answer.
enum class TRole : std::uint8_t {
    Anonymous = 0,  // no account: values, series and definitions, as a viewer
    Viewer = 1,     // values, series, definitions
    Operator = 2,   // also acknowledging alarms
    Engineer = 3,   // also configuration changes
};

const char *RoleName(TRole role);
// "viewer", "operator" or "engineer"; nothing else names an account's role.
std::optional<TRole> ParseRole(std::string_view text);

// Longest user name and password a log-on may carry, in bytes of UTF-8.
inline constexpr std::size_t kMaxUserName = 64;
inline constexpr std::size_t kMaxPassword = 256;

// A name of 1 to 64 bytes of valid UTF-8 without blanks, control characters or ":", not
// starting with "#". False with the reason otherwise.
bool ValidUserName(std::string_view name, std::string &why);

// Argon2id with libsodium's interactive limits. False when the library cannot (out of memory).
bool HashPassword(std::string_view password, std::string &hash);
bool VerifyPassword(const std::string &hash, std::string_view password);

struct TAccount {
    std::string Name;
    TRole Role = TRole::Viewer;
    std::string Hash;
};

class TAccountsFile {
public:
    // Reads the file; false with "FILE:LINE: reason" for a line that is not an account, or
    // when the file cannot be read. A missing file is an error unless missingIsEmpty.
    bool Load(const std::string &path, std::string &error, bool missingIsEmpty = false);
    // Parses the text of a file; the same errors, named after `origin`.
    bool Parse(const std::string &text, const std::string &origin, std::string &error);
    // Writes a temporary file beside `path`, flushes it to disk and renames it over the old one,
    // so a reader sees the old file or the new one, never a part. A new file is readable by its
    // owner only; an existing one keeps its permissions.
    bool Save(const std::string &path, std::string &error) const;
    std::string Text() const;

    const std::vector<TAccount> &Accounts() const { return accounts_; }
    const TAccount *Find(std::string_view name) const;
    // Adds the account or replaces the one of that name. False with the reason for an invalid
    // name or password, or when hashing fails.
    bool Put(std::string_view name, TRole role, std::string_view password, std::string &error);
    // False when there is no such account.
    bool Remove(std::string_view name);

private:
    std::vector<TAccount> accounts_;
};

// The accounts a server checks log-ons against. Verify is safe from any thread; the
// verifications run one at a time, as each takes tens of megabytes for a moment.
class TAccounts {
public:
    struct TResult {
        bool Accepted = false;
        TRole Role = TRole::Anonymous;
        bool KnownName = false;  // for the log: a name that is no account is not repeated there
    };

    // False with the reason when the file cannot be read or holds a line that is no account.
    bool Load(const std::string &path, std::string &error);
    std::size_t Count() const { return file_.Accounts().size(); }
    // An unknown name costs the same time as a wrong password, so answers do not tell which
    // names exist.
    TResult Verify(std::string_view name, std::string_view password) const;

private:
    TAccountsFile file_;
    std::string dummyHash_;
    mutable std::mutex verifyMutex_;
};

}  // namespace mervalo::accounts
