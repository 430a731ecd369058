#pragma once

#include "protocol/openssl/opensslkeys.h"

#include <QJsonObject>

namespace mirel::server {

// Sizes of RSA keys taken from a key set: smaller ones are too weak to trust,
// larger ones cost verification time for nothing.
inline constexpr int minRsaKeyBits = 2048;
inline constexpr int maxRsaKeyBits = 4096;

// The RSA public key of a JWK ("kty" "RSA", base64url "n" and "e"), for
// signatures only. Null for another kind, a key meant for another use or
// algorithm, a size outside the bounds or a bad exponent; unknown members
// are ignored.
protocol::PKey rsaKeyFromJwk(const QJsonObject &jwk);

} // namespace mirel::server
