#include "core/sessionsecurity.h"

#include "protocol/e2e/ephemeralkey.h"
#include "protocol/e2e/sessionkeys.h"
#include "protocol/keyfingerprint.h"
#include "protocol/signalingkind.h"
#include "protocol/wiremembers.h"

#include <QJsonDocument>

namespace mirel::core {

using protocol::e2e::SessionCipher;

namespace {

const QLatin1String sealedMember("sealed");

// The envelope around the Base64 text: {"type":...,"payload":{"session_id":...,"sealed":""}}.
constexpr qint64 envelopeAllowance = 256;

QString dropText(SessionCipher::Drop drop)
{
    switch (drop) {
    case SessionCipher::Drop::Malformed:
        return QStringLiteral("malformed");
    case SessionCipher::Drop::NotAuthentic:
        return QStringLiteral("not_authentic");
    case SessionCipher::Drop::Replayed:
        return QStringLiteral("replayed_or_reordered");
    }
    return QStringLiteral("malformed");
}

} // namespace

SessionSecurity::SessionSecurity(SessionCipher cipher, QString sessionId, QString code, QString fingerprint)
    : cipher(std::move(cipher)), sessionId(std::move(sessionId)), code(std::move(code)), fingerprint(std::move(fingerprint))
{
}

std::optional<SessionSecurity> SessionSecurity::establish(const protocol::e2e::EphemeralKey &local,
                                                          protocol::e2e::Role role, const QString &peerKey,
                                                          const QString &sessionId, const QString &peerDeviceKey)
{
    const auto point = QByteArray::fromBase64Encoding(peerKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!point)
        return std::nullopt;
    const auto keys = protocol::e2e::SessionKeys::agree(local, role, *point, sessionId);
    if (!keys)
        return std::nullopt;
    return SessionSecurity(SessionCipher(*keys, role), sessionId, keys->sessionCode(),
                           protocol::KeyFingerprint::text(QByteArray::fromBase64(peerDeviceKey.toLatin1())));
}

std::optional<QJsonObject> SessionSecurity::seal(network::SignalingMessageType kind, const QJsonObject &payload)
{
    const QByteArray plain = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // Base64 grows the sealed bytes by a third; the relay's limit is on the whole message.
    if ((plain.size() + SessionCipher::overhead) / 3 * 4 + 4 + envelopeAllowance > protocol::maxMessageBytes(kind))
        return std::nullopt;
    const QByteArray sealed = cipher.seal(kind, plain);
    if (sealed.isEmpty())
        return std::nullopt;
    return QJsonObject{{protocol::member::sessionId, sessionId},
                       {sealedMember, QString::fromLatin1(sealed.toBase64())}};
}

SessionSecurity::Opened SessionSecurity::open(network::SignalingMessageType kind, const QJsonObject &payload)
{
    const QJsonValue text = payload.value(sealedMember);
    if (!text.isString())
        return {std::nullopt, QStringLiteral("not_sealed")};
    const auto sealed = QByteArray::fromBase64Encoding(text.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sealed)
        return {std::nullopt, dropText(SessionCipher::Drop::Malformed)};
    SessionCipher::Opened opened = cipher.open(kind, *sealed);
    if (!opened.payload)
        return {std::nullopt, dropText(*opened.drop)};
    const QJsonDocument inner = QJsonDocument::fromJson(*opened.payload);
    if (!inner.isObject() || inner.object().value(protocol::member::sessionId).toString() != sessionId)
        return {std::nullopt, dropText(SessionCipher::Drop::Malformed)};
    return {inner.object(), QString()};
}

} // namespace mirel::core
