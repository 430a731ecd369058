/*
 * Wraps a SessionCipher for one session. establish decodes the peer's point, agrees the keys and
 * records the session code and the peer device key's fingerprint. seal serialises the payload,
 * with a frame's picture after one NUL, checks the Base64 size against the kind's message limit,
 * seals it and wraps it as {session_id, sealed}. open reverses this: it caps the text length,
 * decodes the Base64 and opens it with the cipher. readPlaintext then splits off the picture and
 * requires the inner session_id to match this session. Every failure returns a drop reason instead
 * of a payload.
 */
#include "core/sessionsecurity.h"

#include "core/base64decoder.h"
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

// Ends a frame's JSON; its picture follows.
constexpr char pictureSeparator = '\0';

bool carriesAttachment(network::SignalingMessageType kind)
{
    return kind == network::SignalingMessageType::ScreenFrame;
}

// The most Base64 text a sealed message of the kind may hold.
qint64 maxSealedText(network::SignalingMessageType kind)
{
    // Base64 length of the largest sealed size, rounded up to whole groups: 100 bytes gives (100 +
    // 2) / 3 * 4 = 136 characters.
    return (SessionCipher::maxSealedBytes(kind) + 2) / 3 * 4;
}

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
    // Reached only for a value outside the enumeration.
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
    // With AbortOnBase64DecodingErrors, any invalid character yields no point rather than a
    // partial decode.
    const auto point = QByteArray::fromBase64Encoding(peerKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!point)
        return std::nullopt;
    const auto keys = protocol::e2e::SessionKeys::agree(local, role, *point, sessionId);
    if (!keys)
        return std::nullopt;
    return SessionSecurity(SessionCipher(*keys, role), sessionId, keys->sessionCode(),
                           protocol::KeyFingerprint::text(QByteArray::fromBase64(peerDeviceKey.toLatin1())));
}

std::optional<QJsonObject> SessionSecurity::seal(network::SignalingMessageType kind, const QJsonObject &payload,
                                                 const QByteArray &attachment)
{
    // Kind and attachment must agree: a frame needs a picture, and every other kind must have
    // none.
    if (attachment.isEmpty() == carriesAttachment(kind))
        return std::nullopt;
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // The extra 1 is the NUL separator between the JSON and the picture.
    const qint64 plainSize = json.size() + (attachment.isEmpty() ? 0 : 1 + attachment.size());
    // Base64 grows the sealed bytes by a third; the relay's limit is on the whole message.
    if ((plainSize + SessionCipher::overhead) / 3 * 4 + 4 + envelopeAllowance > protocol::maxMessageBytes(kind))
        return std::nullopt;
    QByteArray plain;
    plain.reserve(plainSize);
    plain.append(json);
    if (!attachment.isEmpty())
        plain.append(pictureSeparator).append(attachment);
    const QByteArray sealed = cipher.seal(kind, plain);
    // An empty result means the cipher refused to seal.
    if (sealed.isEmpty())
        return std::nullopt;
    return QJsonObject{{protocol::member::sessionId, sessionId},
                       {sealedMember, QString::fromLatin1(sealed.toBase64())}};
}

SessionSecurity::Opened SessionSecurity::open(network::SignalingMessageType kind, const QJsonObject &payload)
{
    const QJsonValue value = payload.value(sealedMember);
    if (!value.isString())
        return {std::nullopt, {}, QStringLiteral("not_sealed")};
    const QString text = value.toString();
    // The length is capped before decoding, so oversized text is never decoded.
    if (text.size() > maxSealedText(kind))
        return {std::nullopt, {}, dropText(SessionCipher::Drop::Malformed)};
    const std::optional<QByteArray> sealed = decodeBase64(QStringView(text));
    if (!sealed)
        return {std::nullopt, {}, dropText(SessionCipher::Drop::Malformed)};
    SessionCipher::Opened opened = cipher.open(kind, *sealed);
    // The cipher's drop reason becomes the wire text of the drop.
    if (!opened.payload)
        return {std::nullopt, {}, dropText(*opened.drop)};
    return readPlaintext(kind, *opened.payload);
}

SessionSecurity::Opened SessionSecurity::readPlaintext(network::SignalingMessageType kind, const QByteArray &plain) const
{
    const Opened malformed{std::nullopt, {}, dropText(SessionCipher::Drop::Malformed)};
    qsizetype jsonSize = plain.size();
    if (carriesAttachment(kind)) {
        jsonSize = plain.indexOf(pictureSeparator);
        // No separator, or one as the last byte (an empty picture), counts as malformed.
        if (jsonSize < 0 || jsonSize + 1 == plain.size())
            return malformed;
    }
    // fromRawData views just the JSON bytes of plain without copying; plain outlives the parse.
    const QJsonDocument inner = QJsonDocument::fromJson(QByteArray::fromRawData(plain.constData(), jsonSize));
    // The inner session_id must equal this session's id, or the message is dropped as malformed.
    if (!inner.isObject() || inner.object().value(protocol::member::sessionId).toString() != sessionId)
        return malformed;
    // The picture is everything after the first NUL.
    return {inner.object(), carriesAttachment(kind) ? plain.sliced(jsonSize + 1) : QByteArray(), QString()};
}

} // namespace mirel::core
