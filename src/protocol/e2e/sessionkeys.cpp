/*
 * Runs the ECDH agreement for one session and expands its secret with HKDF into two direction keys
 * and a six-digit comparison code. The session id is the salt, and the info holds both public
 * points, viewer first.
 */
#include "protocol/e2e/sessionkeys.h"

#include "protocol/e2e/ephemeralkey.h"
#include "protocol/e2e/hkdf.h"

#include <QtEndian>

#include <openssl/crypto.h>

namespace mirel::protocol::e2e {

namespace {

QString codeFrom(const QByteArray &fourBytes)
{
    const quint32 number = qFromBigEndian<quint32>(fourBytes.constData());
    // E.g. the bytes 00 0F 42 41 read as 1 000 001, which gives "000001".
    return QString::number(number % 1'000'000).rightJustified(SessionKeys::codeDigits, QLatin1Char('0'));
}

} // namespace

SessionKeys::SessionKeys(QString sessionId, QByteArray viewerToHost, QByteArray hostToViewer, QString sessionCode)
    : id(std::move(sessionId))
    , viewerToHost(std::move(viewerToHost))
    , hostToViewer(std::move(hostToViewer))
    , code(std::move(sessionCode))
{
}

std::optional<SessionKeys> SessionKeys::agree(const EphemeralKey &local, Role localRole, const QByteArray &peerPoint,
                                              const QString &sessionId)
{
    if (sessionId.isEmpty())
        return std::nullopt;
    QByteArray secret = local.agree(peerPoint);
    const QByteArray localPoint = local.publicPoint();
    if (secret.isEmpty() || localPoint.isEmpty())
        return std::nullopt;
    // Both sides put the viewer's point first and the host's second, whichever is local, so they
    // build identical info and so identical keys.
    const QByteArray points = localRole == Role::Viewer ? localPoint + peerPoint : peerPoint + localPoint;
    const QByteArray salt = sessionId.toUtf8();
    const QByteArray keys = hkdfSha256(secret, salt, QByteArrayLiteral("corvane-e2e-v1 keys\n") + points, 2 * keySize);
    const QByteArray codeBytes = hkdfSha256(secret, salt, QByteArrayLiteral("corvane-e2e-v1 code\n") + points, 4);
    // The raw secret is wiped once both derivations have used it.
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    if (keys.size() != 2 * keySize || codeBytes.size() != 4)
        return std::nullopt;
    return SessionKeys(sessionId, keys.left(keySize), keys.mid(keySize), codeFrom(codeBytes));
}

} // namespace mirel::protocol::e2e
