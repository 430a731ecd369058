#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::server {

// Password hashing with Argon2id at OWASP's recommended parameters
// (m = 19 MiB, t = 2, p = 1), in the standard encoded form
// "$argon2id$v=19$m=19456,t=2,p=1$salt$hash".
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &encodedHash);
// Spends the same work as a verification, for unknown accounts.
void burnPasswordVerification(const QString &password);

// A bearer token: 256 random bits, base64url without padding.
QString generateToken();
// What is stored for a token: hex SHA-256 of its text.
QString tokenDigest(const QString &token);

// Simple e-mail syntax check: one "@", non-empty local part, a dotted domain,
// no white space or control characters, at most 254 characters.
bool isPlausibleEmail(const QString &email);

} // namespace mirel::server
