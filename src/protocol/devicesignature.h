#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace mirel::protocol {

// How a device proves that an action is its own: ECDSA P-256 over SHA-256
// with the device key, sent as Base64 of the 64-byte r || s form (what
// Windows CNG produces natively). The texts signed are built here only, so
// the client and the server cannot drift apart.
class DeviceSignature {
public:
    static constexpr int signatureSize = 64;
    static constexpr int maxClockSkewSeconds = 300;
    static constexpr int challengeNonceBytes = 32;

    static constexpr const char *deviceHeader = "X-Corvane-Device";
    static constexpr const char *timeHeader = "X-Corvane-Time";
    static constexpr const char *signatureHeader = "X-Corvane-Signature";

    // "corvane-signaling-v1\n" + device ID + "\n" + nonce exactly as received.
    static QByteArray signalingChallengeText(const QString &deviceId, const QString &nonce);
    // "corvane-http-v1\n" + METHOD + "\n" + path?query as on the wire + "\n"
    // + time + "\n" + lower-case hex SHA-256 of the body.
    static QByteArray httpRequestText(const QByteArray &method, const QByteArray &pathAndQuery,
                                      const QString &time, const QByteArray &body);

    // The system's time format: UTC ISO 8601 with milliseconds and "Z".
    static QString timeText(const QDateTime &time);
    // True when the text is such a time within the allowed skew of now.
    static bool isFreshTime(const QString &text, const QDateTime &now);

    // Signs with a private key blob (magic, length 32, X, Y, d); returns the
    // 64-byte signature, or empty when the blob or the signing fails.
    static QByteArray sign(const QByteArray &privateKeyBlob, const QByteArray &message);
    // Checks a 64-byte signature against a public key blob (magic, 32, X, Y).
    static bool verify(const QByteArray &publicKeyBlob, const QByteArray &message, const QByteArray &signature);

    // Base64 of sign(); empty on failure.
    static QString signBase64(const QByteArray &privateKeyBlob, const QByteArray &message);
    // verify() of a Base64 signature; malformed Base64 fails.
    static bool verifyBase64(const QByteArray &publicKeyBlob, const QByteArray &message, const QString &signature);
};

} // namespace mirel::protocol
