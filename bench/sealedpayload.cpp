/*
 * Test helpers for sealed payloads. agreeSessionKeys gives both roles their session keys from two
 * freshly generated ephemeral key pairs. sealPayload turns a payload into compact JSON, seals it
 * with the sender's cipher and stores it as Base64 beside the session id. openPayload undoes those
 * steps in reverse order and returns nothing at the first step that fails.
 */
#include "sealedpayload.h"

#include "core/base64decoder.h"
#include "protocol/e2e/ephemeralkey.h"
#include "protocol/wiremembers.h"

#include <QJsonDocument>

using namespace mirel;
using protocol::e2e::EphemeralKey;
using protocol::e2e::Role;
using protocol::e2e::SessionCipher;
using protocol::e2e::SessionKeys;

namespace {

const QLatin1String sealedMember{"sealed"};

} // namespace

AgreedKeys agreeSessionKeys(const QString &sessionId)
{
    const std::optional<EphemeralKey> hostKey = EphemeralKey::generate();
    const std::optional<EphemeralKey> viewerKey = EphemeralKey::generate();
    // Key generation failing stops the run with qFatal, rather than handing back unusable keys.
    if (!hostKey || !viewerKey)
        qFatal("no ephemeral key");
    // Each side passes its own key, its role and the other side's public point, with the same
    // session id for both.
    std::optional<SessionKeys> host = SessionKeys::agree(*hostKey, Role::Host, viewerKey->publicPoint(), sessionId);
    std::optional<SessionKeys> viewer = SessionKeys::agree(*viewerKey, Role::Viewer, hostKey->publicPoint(), sessionId);
    if (!host || !viewer)
        qFatal("key agreement failed");
    return {std::move(*host), std::move(*viewer)};
}

QJsonObject sealPayload(SessionCipher &sender, protocol::SignalingMessageType kind, const QString &sessionId,
                        const QJsonObject &payload)
{
    const QByteArray sealed = sender.seal(kind, QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return {{protocol::member::sessionId, sessionId}, {sealedMember, QString::fromLatin1(sealed.toBase64())}};
}

std::optional<QJsonObject> openPayload(SessionCipher &receiver, protocol::SignalingMessageType kind,
                                       const QJsonObject &sealedPayload)
{
    const QString text = sealedPayload.value(sealedMember).toString();
    // Refused before decoding anything bigger than the kind allows.
    if (text.size() > (SessionCipher::maxSealedBytes(kind) + 2) / 3 * 4)
        return std::nullopt;
    const std::optional<QByteArray> sealed = core::decodeBase64(QStringView(text));
    if (!sealed)
        return std::nullopt;
    const SessionCipher::Opened opened = receiver.open(kind, *sealed);
    if (!opened.payload)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*opened.payload);
    // Contents that parse but are not a JSON object are refused as well.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}
