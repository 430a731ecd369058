#pragma once

#include <QByteArray>

namespace mirel::protocol {

// ECDSA P-256 over SHA-256 with keys in the device blob layout (magic, key
// length 32, X, Y and, for a private blob, d) and signatures in the 64-byte
// r || s form. Each platform implements it with its own cryptography.
class P256Ecdsa {
public:
    static constexpr quint32 publicMagic = 0x31534345;  // "ECS1"
    static constexpr quint32 privateMagic = 0x32534345; // "ECS2"
    static constexpr int coordinateSize = 32;
    static constexpr int signatureSize = 64;

    // Empty when the blob is not a private P-256 key or signing fails.
    static QByteArray sign(const QByteArray &privateKeyBlob, const QByteArray &message);
    static bool verify(const QByteArray &publicKeyBlob, const QByteArray &message, const QByteArray &signature);

    // Whether the blob has the layout's header and length (its point is not checked here).
    static bool hasLayout(const QByteArray &blob, bool isPrivate);
};

} // namespace mirel::protocol
