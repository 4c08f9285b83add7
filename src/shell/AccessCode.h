#pragma once
// The code that unlocks the advanced options. It lives in the system-scope setting
// "AccessCode" as a salted PBKDF2-SHA256 hash; without the setting the hash shipped here
// applies. The clear text is never stored or logged.

#include <QByteArray>
#include <QString>

namespace mervalo {

// True when text is the access code (exact, case-sensitive).
bool VerifyAccessCode(const QString &text);
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" of text with a fresh random salt;
// what an administrator puts into the "AccessCode" setting to change the code.
QString HashAccessCode(const QString &text);
// Checks text against one stored hash of the form above; false when the form is bad.
bool MatchesAccessCodeHash(const QString &text, const QString &stored);

}  // namespace mervalo
