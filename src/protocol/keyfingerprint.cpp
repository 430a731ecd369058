/*
 * Turns a public key blob into short readable text: a SHA-256 hash, cut and printed as grouped
 * upper-case hex.
 */
#include "protocol/keyfingerprint.h"

#include "protocol/p256ecdsa.h"

#include <QCryptographicHash>
#include <QStringList>

namespace mirel::protocol {

namespace {

constexpr int fingerprintBytes = 16;
constexpr int groupDigits = 4;

} // namespace

QString KeyFingerprint::text(const QByteArray &publicKeyBlob)
{
    if (!P256Ecdsa::hasLayout(publicKeyBlob, false))
        return {};
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash(publicKeyBlob, QCryptographicHash::Sha256).left(fingerprintBytes).toHex().toUpper());
    QStringList groups;
    // The 32 hex digits, taken in steps of four, give eight groups joined by single spaces.
    for (qsizetype at = 0; at < hex.size(); at += groupDigits)
        groups.append(hex.mid(at, groupDigits));
    return groups.join(QLatin1Char(' '));
}

} // namespace mirel::protocol
