/*
 * Builds the exact byte strings a device signs, formats and checks signing times, and passes
 * signing and verification to the P-256 ECDSA code, adding Base64 wrappers for header use. Each
 * text is newline-joined fields after a fixed, versioned prefix, so both ends must build it byte
 * for byte alike.
 */
#include "protocol/devicesignature.h"

#include "protocol/p256ecdsa.h"

#include <QCryptographicHash>

namespace mirel::protocol {

QByteArray DeviceSignature::signalingChallengeText(const QString &deviceId, const QString &nonce)
{
    return QByteArrayLiteral("corvane-signaling-v1\n") + deviceId.toUtf8() + '\n' + nonce.toUtf8();
}

QByteArray DeviceSignature::httpRequestText(const QByteArray &method, const QByteArray &pathAndQuery,
                                            const QString &time, const QByteArray &body)
{
    // The body enters only as its lower-case hex digest, so even an empty body adds a full
    // 64-character hash.
    return QByteArrayLiteral("corvane-http-v1\n") + method + '\n' + pathAndQuery + '\n' + time.toUtf8() + '\n'
           + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

QString DeviceSignature::timeText(const QDateTime &time)
{
    // Converting to UTC first means a local time is printed with a trailing Z rather than an
    // offset.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

bool DeviceSignature::isFreshTime(const QString &text, const QDateTime &now)
{
    // Requiring a trailing Z rejects offsets such as +02:00 even when they name the same instant.
    if (!text.endsWith(QLatin1Char('Z')))
        return false;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Whole seconds would round 300.9 s down and let a time 301 s ahead pass.
    return time.isValid() && qAbs(time.msecsTo(now)) <= qint64(maxClockSkewSeconds) * 1000;
}

QByteArray DeviceSignature::sign(const QByteArray &privateKeyBlob, const QByteArray &message)
{
    return P256Ecdsa::sign(privateKeyBlob, message);
}

bool DeviceSignature::verify(const QByteArray &publicKeyBlob, const QByteArray &message, const QByteArray &signature)
{
    return P256Ecdsa::verify(publicKeyBlob, message, signature);
}

QString DeviceSignature::signBase64(const QByteArray &privateKeyBlob, const QByteArray &message)
{
    return QString::fromLatin1(sign(privateKeyBlob, message).toBase64());
}

bool DeviceSignature::verifyBase64(const QByteArray &publicKeyBlob, const QByteArray &message,
                                   const QString &signature)
{
    // Surrounding whitespace is trimmed; any other non-Base64 character fails decoding, and then
    // verify is never called.
    const auto decoded = QByteArray::fromBase64Encoding(signature.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && verify(publicKeyBlob, message, *decoded);
}

} // namespace mirel::protocol
