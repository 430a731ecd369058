#pragma once

#include <QString>

namespace mirel::core {

// Random text over the 66 URL-safe characters RFC 7636 allows in a verifier,
// drawn from the system's secure generator.
QString randomUrlSafeText(int length);

// A PKCE code verifier of 64 characters.
QString makeCodeVerifier();

// The S256 code challenge: base64url (no padding) of SHA-256 of the verifier's UTF-8.
QString codeChallengeS256(const QString &verifier);

} // namespace mirel::core
