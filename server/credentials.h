#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::server {

// Argon2id's cost; the default is OWASP's recommendation (m = 19 MiB,
// t = 2, p = 1). Only the fuzzer asks for less.
struct PasswordCost {
    quint32 timeCost = 2;
    quint32 memoryKiB = 19456;
};

// Password hashing with Argon2id in the standard encoded form
// "$argon2id$v=19$m=19456,t=2,p=1$salt$hash"; verification reads the cost
// from the hash.
QString hashPassword(const QString &password, const PasswordCost &cost = {});
bool verifyPassword(const QString &password, const QString &encodedHash);

// A bearer token: 256 random bits, base64url without padding.
QString generateToken();
// What is stored for a token: hex SHA-256 of its text.
QString tokenDigest(const QString &token);

// Simple e-mail syntax check: one "@", non-empty local part, a dotted domain,
// no white space or control characters, at most maxEmailLength characters.
constexpr qsizetype maxEmailLength = 254;
bool isPlausibleEmail(const QString &email);

} // namespace mirel::server
