/*
 * Checks and produces the stored form of the access code. The text is run through PBKDF2-SHA256
 * with a salt, and the key, salt and iteration count travel together in one '$'-separated string.
 * A check therefore derives the key again with the stored salt and count, then compares the two
 * keys.
 */
#include "shell/AccessCode.h"

#include "common/Settings.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace mervalo {

namespace {

// The iteration count written into new hashes; stored hashes carry their own count.
constexpr int kIterations = 100000;
constexpr int kKeyLength = 32;
const QString kSettingKey = QStringLiteral("AccessCode");
const QString kScheme = QStringLiteral("pbkdf2-sha256");

// The code the program ships with ("mervalo engineer"), stored here only as its hash.
const char *const kDefaultHash =
    "pbkdf2-sha256$100000$Fc82WQhhIrfXPmb2gDos0A==$/GkjGm/qYb6yK14LHLUgdf1e1yte3hIQuoO2qelqb9o=";

QByteArray Derive(const QString &text, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, text.toUtf8(), salt, iterations, kKeyLength);
}

// Every byte pair is XORed into diff with no early exit, so the time taken does not depend on
// where the keys first differ; only a length mismatch returns at once.
bool ConstantTimeEqual(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString HashAccessCode(const QString &text) {
    // 16 fresh bytes from the system random generator for each hash, so hashing the same text
    // twice gives different strings.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = Derive(text, salt, kIterations);
    return kScheme + QLatin1Char('$') + QString::number(kIterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool MatchesAccessCodeHash(const QString &text, const QString &stored) {
    // Base64 uses no '$', so a well-formed string splits into exactly four parts.
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The count is capped at 10,000,000, which bounds the work a single check can take.
    if (!ok || iterations < 1 || iterations > 10000000) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // A stored key of any length other than 32 bytes could never equal the derived one.
    if (salt.isEmpty() || expected.size() != kKeyLength) return false;
    return ConstantTimeEqual(Derive(text, salt, iterations), expected);
}

bool VerifyAccessCode(const QString &text) {
    // A setting, when present, replaces the shipped hash entirely.
    const QString stored = Settings::system().value(kSettingKey, QString::fromLatin1(kDefaultHash)).toString();
    return MatchesAccessCodeHash(text, stored);
}

}  // namespace mervalo
