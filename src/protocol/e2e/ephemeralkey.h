#pragma once

#include "protocol/openssl/opensslkeys.h"

#include <QByteArray>

#include <optional>

namespace mirel::protocol::e2e {

// A fresh P-256 key pair for one session's key agreement. The private key
// stays inside: only the public point and agreed secrets come out.
class EphemeralKey {
public:
    static constexpr int pointSize = p256PointSize;
    static constexpr int scalarSize = 32;
    static constexpr int secretSize = 32;

    // Nothing when the system cannot make a key.
    static std::optional<EphemeralKey> generate();
    // A key with a given private scalar (32 bytes, big-endian, 0 < d < n),
    // for known-answer tests; nothing for any other scalar.
    static std::optional<EphemeralKey> fromScalar(const QByteArray &scalar);

    // The public key as the 65-byte uncompressed point (0x04, X, Y).
    QByteArray publicPoint() const;
    // ECDH with the peer's 65-byte uncompressed point: the 32-byte X
    // coordinate of the shared point. Empty when the peer's bytes are not a
    // point on the curve (wrong length or form, off the curve, infinity).
    QByteArray agree(const QByteArray &peerPoint) const;

private:
    explicit EphemeralKey(PKey key);

    PKey pair;
};

} // namespace mirel::protocol::e2e
