/*
 * Keeps user accounts in a text file of NAME:ROLE:HASH lines and checks passwords against Argon2id
 * hashes made with libsodium. TAccountsFile parses the file into a vector, rejecting the whole
 * text at the first bad line. It edits the vector through Put and Remove, and saves it by writing
 * a temporary file beside the target and renaming it over. TAccounts wraps a loaded file for login
 * checks. Load must run before Verify, because Load also makes the dummy hash that Verify checks
 * for unknown names.
 */
#include "Accounts.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mervalo::accounts {

namespace {

constexpr const char *kArgon2idPrefix = "$argon2id$";

// The function-local static runs sodium_init once, thread-safely, on first use; every hashing call
// checks the result.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool ValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte sets the sequence length: 110xxxxx adds one continuation byte, 1110xxxx
        // two, 11110xxx three. Bare continuation bytes and 0xF8..0xFF fail.
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // A two-byte lead at index 4 of a 5-byte text gives 4+1 >= 5, so the truncated sequence is
        // rejected.
        if (i + extra >= text.size()) return false;  // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, so this
        // overlong form fails.
        static const std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool ValidHash(const std::string &hash) {
    // rfind(prefix, 0) matches only at position 0. The size must stay below crypto_pwhash_STRBYTES
    // to leave room for the terminator.
    if (hash.rfind(kArgon2idPrefix, 0) != 0 || hash.size() >= crypto_pwhash_STRBYTES) return false;
    // Only printable ASCII without blanks is accepted, so a stored hash can never hold a line
    // break.
    for (const char c : hash)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

}  // namespace

// Anonymous, and any value outside the enum, falls through to "anonymous".
const char *RoleName(TRole role) {
    switch (role) {
    case TRole::Viewer:
        return "viewer";
    case TRole::Operator:
        return "operator";
    case TRole::Engineer:
        return "engineer";
    case TRole::Anonymous:
        break;
    }
    return "anonymous";
}

// Anonymous is not in the list, so a file cannot grant that role.
std::optional<TRole> ParseRole(std::string_view text) {
    for (TRole r : {TRole::Viewer, TRole::Operator, TRole::Engineer})
        if (text == RoleName(r)) return r;
    return std::nullopt;
}

bool ValidUserName(std::string_view name, std::string &why) {
    if (name.empty()) {
        why = "the user name is empty";
        return false;
    }
    // The length is checked before the UTF-8 scan.
    if (name.size() > kMaxUserName) {
        why = "the user name is longer than " + std::to_string(kMaxUserName) + " bytes";
        return false;
    }
    if (!ValidUtf8(name)) {
        why = "the user name is not valid UTF-8";
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // ':' separates the fields in the file, so a name holding it could not be read back.
        if (u <= 0x20 || u == 0x7F || c == ':') {
            why = "the user name holds a blank, a control character or \":\"";
            return false;
        }
    }
    // Parse skips lines starting with '#' as comments, so such a name would vanish on reload.
    if (name.front() == '#') {
        why = "the user name starts with \"#\"";
        return false;
    }
    return true;
}

bool HashPassword(std::string_view password, std::string &hash) {
    if (!SodiumReady()) return false;
    // crypto_pwhash_str writes a NUL-terminated string into the STRBYTES buffer, using the
    // interactive cost limits.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    hash = out;
    return true;
}

bool VerifyPassword(const std::string &hash, std::string_view password) {
    if (!SodiumReady()) return false;
    // The cost parameters are read from the hash string itself, so hashes made with other limits
    // still verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// TAccountsFile --------------------------------------------------------------------------------

bool TAccountsFile::Load(const std::string &path, std::string &error, bool missingIsEmpty) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Only a file that does not exist counts as empty, and only when missingIsEmpty is set;
        // any other open error fails.
        if (missingIsEmpty && errno == ENOENT) {
            accounts_.clear();
            return true;
        }
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return Parse(text.str(), path, error);
}

bool TAccountsFile::Parse(const std::string &text, const std::string &origin, std::string &error) {
    // Lines go into a local vector that is assigned to accounts_ only at the end, so a bad line
    // leaves the loaded accounts unchanged.
    std::vector<TAccount> read;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Drops a trailing CR so files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto fail = [&](const std::string &why) {
            error = origin + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // Blank, whitespace-only and '#' lines are skipped but still counted, so error line
        // numbers match the file.
        if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
        const std::size_t first = line.find(':');
        // The name is everything before the first colon, the role is the text between the first
        // and second colons, and the hash is everything after the second.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) return fail("not NAME:ROLE:HASH");
        TAccount account;
        account.Name = line.substr(0, first);
        const std::string role = line.substr(first + 1, second - first - 1);
        account.Hash = line.substr(second + 1);
        std::string why;
        if (!ValidUserName(account.Name, why)) return fail(why);
        const std::optional<TRole> parsed = ParseRole(role);
        if (!parsed) return fail("unknown role \"" + role + "\" (viewer, operator or engineer)");
        account.Role = *parsed;
        if (!ValidHash(account.Hash)) return fail("the password hash is not an Argon2id hash");
        // A duplicate name rejects the whole file rather than letting one entry override the
        // other.
        for (const TAccount &a : read)
            if (a.Name == account.Name) return fail("a second account named \"" + account.Name + "\"");
        read.push_back(std::move(account));
    }
    accounts_ = std::move(read);
    return true;
}

std::string TAccountsFile::Text() const {
    // The header begins with '#', so Parse skips it on reload.
    std::string text = "# Accounts of mervalo_server --users: NAME:ROLE:HASH, one a line (written by mervalo_users).\n";
    for (const TAccount &a : accounts_) text += a.Name + ':' + RoleName(a.Role) + ':' + a.Hash + '\n';
    return text;
}

bool TAccountsFile::Save(const std::string &path, std::string &error) const {
    // A new file gets mode 0600; an existing file keeps all its permission bits, including setuid,
    // setgid and sticky.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the XXXXXX in place and creates the file in the target's directory, so the
    // rename replaces the target in one step.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": cannot write beside it: " + std::strerror(errno);
        return false;
    }
    const std::string text = Text();
    bool ok = ::fchmod(fd, mode) == 0;
    // Loops over short writes and retries on EINTR. A write that returns 0 counts as a failure, so
    // the loop cannot spin.
    for (std::size_t at = 0; ok && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it, so the message reports the first
    // failure.
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is unlinked and the target is left as it was.
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    error = path + ": cannot be written: " + std::strerror(ok ? errno : savedErrno);
    ::unlink(temp.c_str());
    return false;
}

// The returned pointer points into accounts_ and is valid only until Load, Parse, Put or Remove
// changes the vector.
const TAccount *TAccountsFile::Find(std::string_view name) const {
    for (const TAccount &a : accounts_)
        if (a.Name == name) return &a;
    return nullptr;
}

bool TAccountsFile::Put(std::string_view name, TRole role, std::string_view password, std::string &error) {
    if (!ValidUserName(name, error)) return false;
    if (role == TRole::Anonymous) {
        error = "an account is a viewer, an operator or an engineer";
        return false;
    }
    if (password.empty()) {
        error = "the password is empty";
        return false;
    }
    if (password.size() > kMaxPassword) {
        error = "the password is longer than " + std::to_string(kMaxPassword) + " bytes";
        return false;
    }
    TAccount account{std::string(name), role, {}};
    // The hash is made before the lookup, so a failed hash leaves any existing entry untouched. A
    // replaced entry keeps its position in the file.
    if (!HashPassword(password, account.Hash)) {
        error = "the password could not be hashed (out of memory?)";
        return false;
    }
    for (TAccount &a : accounts_)
        if (a.Name == name) {
            a = std::move(account);
            return true;
        }
    accounts_.push_back(std::move(account));
    return true;
}

bool TAccountsFile::Remove(std::string_view name) {
    for (auto it = accounts_.begin(); it != accounts_.end(); ++it)
        if (it->Name == name) {
            accounts_.erase(it);
            return true;
        }
    return false;
}

// TAccounts ------------------------------------------------------------------------------------

bool TAccounts::Load(const std::string &path, std::string &error) {
    if (!file_.Load(path, error)) return false;
    // A hash with the same cost as the accounts' own, for names that are no account.
    if (!HashPassword("no account has this password", dummyHash_)) {
        error = "libsodium could not hash a password";
        return false;
    }
    return true;
}

// For an unknown name the dummy hash is still checked and its result ignored, so the call takes
// about as long as for a wrong password. KnownName, Accepted and Role keep the values a
// default-constructed TResult has.
TAccounts::TResult TAccounts::Verify(std::string_view name, std::string_view password) const {
    TResult result;
    const TAccount *account = file_.Find(name);
    // The lock is held across the hash check, so concurrent calls verify one at a time.
    std::lock_guard lock(verifyMutex_);
    if (!account) {
        VerifyPassword(dummyHash_, password);
        return result;
    }
    result.KnownName = true;
    if (VerifyPassword(account->Hash, password)) {
        result.Accepted = true;
        result.Role = account->Role;
    }
    return result;
}

}  // namespace mervalo::accounts
