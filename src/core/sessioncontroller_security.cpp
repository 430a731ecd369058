// End-to-end protection of a session: the signed key offers both sides
// trade, the agreement, and sealing and opening the private messages.
#include "core/sessioncontroller.h"

#include "core/frameencoder.h"
#include "core/presence.h"
#include "core/recentdevices.h"
#include "protocol/wiremembers.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"

namespace mirel::core {

using network::SignalingMessageType;
using protocol::e2e::Role;

namespace {

const QString allowUnencryptedSetting = QStringLiteral("security.allow_unencrypted_sessions");
const QString encryptedOnlyReason = QStringLiteral("This device accepts encrypted sessions only.");
const QString viewerKeyUnverifiedReason = QStringLiteral("The request's session key could not be verified.");
const QString hostCannotEncryptText =
    QStringLiteral("The host cannot encrypt sessions, and this device accepts encrypted sessions only.");
const QString hostKeyUnverifiedText =
    QStringLiteral("The host's session key could not be verified. The session was ended.");

} // namespace

bool SessionController::allowsUnencryptedSessions() const
{
    return config->value(allowUnencryptedSetting, false).toBool();
}

SessionKeyExchange::Signer SessionController::deviceSigner() const
{
    return [this](const QByteArray &text) { return identity->sign(text); };
}

// The viewer's key offer must name this device as the one it asked for,
// or a relay could hand one device's request to another.
bool SessionController::namesThisDevice(const QString &target) const
{
    const QString asked = normalizeDeviceId(target);
    const QString code = normalizeDeviceId(presence->supportCode());
    return asked == normalizeDeviceId(deviceId()) || (!code.isEmpty() && asked == code);
}

bool SessionController::checkViewerOffer(IncomingRequest &request, const QJsonObject &payload)
{
    if (!payload.contains(protocol::member::e2e)) {
        if (allowsUnencryptedSessions())
            return true;
        refuseUnasked(request, encryptedOnlyReason);
        announceStatus(QStringLiteral("A request that was not encrypted was refused."));
        return false;
    }
    const auto offer = protocol::KeyOffer::fromJson(payload.value(protocol::member::e2e));
    if (!offer || !namesThisDevice(offer->target)
        || !SessionKeyExchange::viewerOfferHolds(*offer, request.requesterDeviceId, request.requesterPublicKey)) {
        refuseUnasked(request, viewerKeyUnverifiedReason);
        return false;
    }
    request.viewerSessionKey = offer->key;
    return true;
}

// The host's own signed key goes into the acceptance; nothing (and the
// request refused) when no key could be made or agreed.
std::shared_ptr<SessionSecurity> SessionController::agreeWithViewer(const IncomingRequest &request,
                                                                    QJsonObject *acceptBody)
{
    const auto own = SessionKeyExchange::hostOffer(deviceSigner(), request.sessionId, request.viewerSessionKey);
    auto agreed = own ? SessionSecurity::establish(*own->key, Role::Host, request.viewerSessionKey, request.sessionId,
                                                   request.requesterPublicKey)
                      : std::nullopt;
    if (!agreed) {
        refuseUnasked(request, viewerKeyUnverifiedReason);
        return nullptr;
    }
    acceptBody->insert(protocol::member::e2e, own->offer.toJson());
    return std::make_shared<SessionSecurity>(std::move(*agreed));
}

// The host's key must be signed by the host's device key over this session
// and this request's own key; without one the session runs in the clear only
// where this device allows it.
bool SessionController::agreeWithHost(const QJsonObject &payload)
{
    if (!payload.contains(protocol::member::e2e) || !session.outgoing.keyOffer) {
        if (allowsUnencryptedSessions()) {
            session.unencrypted = true;
            return true;
        }
        refuseHostSession(hostCannotEncryptText);
        return false;
    }
    const auto offer = protocol::KeyOffer::fromJson(payload.value(protocol::member::e2e));
    const QString hostDeviceKey = payload.value(protocol::member::hostPublicKey).toString();
    const OwnKeyOffer &own = *session.outgoing.keyOffer;
    if (offer && SessionKeyExchange::hostOfferHolds(*offer, session.peerDeviceId, session.id, own.offer.key, hostDeviceKey))
        session.security = SessionSecurity::establish(*own.key, Role::Viewer, offer->key, session.id, hostDeviceKey);
    if (!session.security) {
        refuseHostSession(hostKeyUnverifiedText);
        return false;
    }
    return true;
}

void SessionController::refuseHostSession(const QString &text)
{
    audit->record(QStringLiteral("session_key_refused"),
                  {{protocol::member::sessionId, session.id}, {QStringLiteral("peer_device_id"), session.peerDeviceId},
                   {protocol::member::reason, text}});
    endSessionLocally(text);
    announceStatus(text);
}

// What goes out of a private kind is sealed in an encrypted session; in a
// session agreed to run in the clear it goes as it is, a frame's picture
// inside its payload.
std::optional<QJsonObject> SessionController::protectOutgoing(SignalingMessageType type, const QJsonObject &payload,
                                                              const QByteArray &attachment)
{
    if (!protocol::e2e::SessionCipher::travelsSealed(type) || session.unencrypted)
        return attachment.isEmpty() ? payload : withPictureInside(payload, attachment);
    if (!session.security) {
        ClientLog::warning(QStringLiteral("security"), QStringLiteral("Private message not sent without session keys."),
                           {{protocol::member::type, network::messageTypeName(type)}});
        return std::nullopt;
    }
    auto sealed = session.security->seal(type, payload, attachment);
    if (!sealed)
        ClientLog::warning(QStringLiteral("security"), QStringLiteral("Private message could not be sealed."),
                           {{protocol::member::type, network::messageTypeName(type)}});
    return sealed;
}

// A private message of an encrypted session must open; a plain one is taken
// only in a session agreed to run in the clear.
std::optional<network::SignalingMessage> SessionController::openIncoming(const network::SignalingMessage &message)
{
    if (!protocol::e2e::SessionCipher::travelsSealed(message.type) || session.unencrypted)
        return message;
    if (!session.security)
        return std::nullopt;
    SessionSecurity::Opened opened = session.security->open(message.type, message.payload);
    if (!opened.payload) {
        ClientLog::warning(QStringLiteral("security"), QStringLiteral("Sealed message dropped."),
                           {{protocol::member::type, network::messageTypeName(message.type)},
                            {protocol::member::sessionId, session.id},
                            {protocol::member::reason, opened.dropReason}});
        return std::nullopt;
    }
    return network::SignalingMessage{message.type, *opened.payload, opened.attachment};
}

QString SessionController::sessionCode() const
{
    return session.security ? session.security->sessionCode() : QString();
}

QString SessionController::peerKeyFingerprint() const
{
    return session.security ? session.security->peerFingerprint() : QString();
}

bool SessionController::sessionEncrypted() const
{
    return session.security.has_value();
}

} // namespace mirel::core
