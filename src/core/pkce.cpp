/*
 * Makes PKCE code verifiers from the system's random generator and derives their S256 challenges.
 */
#include "core/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace mirel::core {

namespace {

const QLatin1String urlSafeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

} // namespace

QString randomUrlSafeText(int length)
{
    QString text;
    text.reserve(length);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) {
        // Multiply-shift maps a 32-bit value onto the alphabet without a modulo.
        const quint64 index = (quint64(random->generate()) * quint64(urlSafeAlphabet.size())) >> 32;
        text += urlSafeAlphabet.at(qsizetype(index));
    }
    return text;
}

QString makeCodeVerifier()
{
    return randomUrlSafeText(64);
}

QString codeChallengeS256(const QString &verifier)
{
    // The verifier's characters are all ASCII, so its UTF-8 form is exactly its characters.
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace mirel::core
