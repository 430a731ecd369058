// The signaling link: coming up, dropping, errors and the dispatch of messages.
#include "core/sessioncontroller.h"

#include "core/signalinglinkstate.h"
#include "core/valueorfallback.h"
#include "protocol/devicesignature.h"
#include "protocol/wiremembers.h"
#include "storage/clientlog.h"
#include "storage/deviceidentity.h"

namespace mirel::core {

using network::SignalingMessage;
using network::SignalingMessageType;

void SessionController::onSignalingConnected()
{
    // Must come first: sendWithdrawals checks link->isConnected() and would otherwise send
    // nothing.
    link->markConnected();
    Q_EMIT signalingLinkChanged(true);
    ClientLog::info(QStringLiteral("network"), QStringLiteral("Signaling connected."),
                    {{protocol::member::deviceId, deviceId()},
                     {QStringLiteral("url"), signalingUrl().toString()}});
    // This first registration carries no signature; answerChallenge sends it again, signed.
    sendSignaling(SignalingMessageType::RegisterDevice,
                  {{protocol::member::publicDeviceId, deviceId()},
                   {protocol::member::publicKey, identity->publicKeyBase64()}});
    // A server that does not ask for proof takes them now; one that does
    // drops them here and gets them again after the challenge.
    sendWithdrawals();
    // A request made while the link was down is sent here. The status is left to the request's
    // reply.
    if (!session.outgoing.target.isEmpty() && session.state == SessionState::Connecting) {
        sendSessionRequest();
        return;
    }
    // A session that was ended locally sits in Disconnected and returns to Ready here; any other
    // state only has its status text repeated.
    if (session.state == SessionState::Disconnected)
        setState(SessionState::Ready);
    else
        announceStatus(statusText());
}

void SessionController::onSignalingDisconnected()
{
    if (!link->markDisconnected()) {
        // A failed attempt is not a drop; but after a drop keep trying, so a
        // server that is down for longer than one delay is still found again.
        if (link->wasLost())
            link->scheduleReconnect();
        return;
    }
    // Only a real drop reaches here, so the log, the signal and the status text appear once per
    // drop.
    ClientLog::warning(QStringLiteral("network"), QStringLiteral("Signaling disconnected."));
    Q_EMIT signalingLinkChanged(false);
    announceStatus(QStringLiteral("Reconnecting to service..."));
    link->scheduleReconnect();
}


void SessionController::onSignalingError(const QString &errorText)
{
    // Nothing is torn down here; the link changes state only through the connected and
    // disconnected handlers.
    ClientLog::warning(QStringLiteral("network"), QStringLiteral("Signaling error."),
                       {{QStringLiteral("error"), errorText}});
    announceStatus(QStringLiteral("Network issue: %1").arg(errorText));
}

bool SessionController::isForActiveSession(const QJsonObject &payload) const
{
    // With no active session, a payload with no session ID also matches, because both sides are
    // empty. This is why accepts also requires session.id to be non-empty.
    return payload.value(protocol::member::sessionId).toString() == session.id;
}

bool SessionController::isAnswerToOwnRequest(const QJsonObject &payload) const
{
    // All four conditions must hold. For example, an answer for request s1 while this device waits
    // on s2 fails, and so does an answer that arrives after acceptance, once session.id is set.
    return session.state == SessionState::WaitingForApproval && session.id.isEmpty() && !session.outgoing.sessionId.isEmpty()
           && payload.value(protocol::member::sessionId).toString() == session.outgoing.sessionId;
}

void SessionController::onRequestAnswer(const SignalingMessage &message)
{
    if (isAnswerToOwnRequest(message.payload)) {
        if (message.type == SignalingMessageType::AcceptRequest)
            onAcceptRequest(message.payload);
        else
            onRejectRequest(message.payload);
    } else if (session.state == SessionState::Connecting && session.outgoing.sessionId.isEmpty() && session.id.isEmpty()) {
        // Our request is out but its reply, which names the session, is not
        // back yet: only the latest such answer is kept.
        session.outgoing.earlyAnswer = message;
    } else {
        // For example, an answer that arrives in Ready, or one for a request that was already
        // withdrawn.
        dropMessage(message.type, message.payload);
    }
}

void SessionController::dropMessage(SignalingMessageType type, const QJsonObject &payload)
{
    ClientLog::warning(QStringLiteral("network"), QStringLiteral("Signaling message for no waiting request dropped."),
                       {{protocol::member::type, network::messageTypeName(type)},
                        {protocol::member::sessionId, payload.value(protocol::member::sessionId).toString()}});
}

void SessionController::answerChallenge(const QJsonObject &payload)
{
    const QString nonce = payload.value(protocol::member::nonce).toString();
    // An empty nonce, or one over 1024 characters, is ignored without a reply, so the device stays
    // unproven.
    if (nonce.isEmpty() || nonce.size() > 1024)
        return;
    // The signature covers this device's ID together with the nonce.
    const QString signature = identity->sign(protocol::DeviceSignature::signalingChallengeText(deviceId(), nonce));
    if (signature.isEmpty()) {
        ClientLog::error(QStringLiteral("network"), QStringLiteral("Unable to sign the signaling challenge."));
        return;
    }
    sendSignaling(SignalingMessageType::RegisterDevice,
                  {{protocol::member::publicDeviceId, deviceId()},
                   {protocol::member::publicKey, identity->publicKeyBase64()},
                   {protocol::member::signature, signature}});
    // The link is proven from here on: what it could not carry before goes now.
    sendWithdrawals();
    // From here withdrawRequest only sends, and keeps nothing more for later.
    link->markProven();
}

// Which kinds this device acts on, and in which state; everything else is
// dropped without a trace.
const QHash<SignalingMessageType, SessionController::MessageRule> &SessionController::messageRules()
{
    using Type = SignalingMessageType;
    // Built once and shared by every controller. Each lambda gets the controller as its first
    // argument.
    static const QHash<Type, MessageRule> rules{
        {Type::AuthChallenge, {Accepts::Always, [](SessionController *c, const SignalingMessage &m) {
             c->answerChallenge(m.payload);
         }}},
        {Type::Error, {Accepts::Always, [](SessionController *c, const SignalingMessage &m) {
             c->announceStatus(valueOrFallback(m.payload.value(protocol::member::message),
                                               QStringLiteral("The signaling server reported an error.")));
         }}},
        // Requests, answers and ends may come before, during or after a
        // session; their handlers tell which request they are about.
        {Type::IncomingRequest, {Accepts::Always, [](SessionController *c, const SignalingMessage &m) {
             c->onIncomingRequest(m.payload);
         }}},
        {Type::AcceptRequest, {Accepts::Always, [](SessionController *c, const SignalingMessage &m) {
             c->onRequestAnswer(m);
         }}},
        {Type::RejectRequest, {Accepts::Always, [](SessionController *c, const SignalingMessage &m) {
             c->onRequestAnswer(m);
         }}},
        {Type::SessionEnded, {Accepts::Always, [](SessionController *c, const SignalingMessage &m) {
             c->onSessionEndedMessage(m.payload);
         }}},
        {Type::PermissionUpdate, {Accepts::InActiveSession, [](SessionController *c, const SignalingMessage &m) {
             c->onPermissionUpdate(m.payload);
         }}},
        {Type::ScreenFrame, {Accepts::WhileViewing, [](SessionController *c, const SignalingMessage &m) {
             c->onScreenFrame(m);
         }}},
        {Type::InputEvent, {Accepts::WhileHosting, [](SessionController *c, const SignalingMessage &m) {
             c->onInputEvent(m.payload);
         }}},
        {Type::QualityModeUpdate, {Accepts::WhileHosting, [](SessionController *c, const SignalingMessage &m) {
             // Applied straight to the host, without going through setQualityMode and its audit
             // entry.
             c->host->applyQualityMode(m.payload.value(QStringLiteral("quality_mode")).toString());
         }}},
    };
    return rules;
}

bool SessionController::accepts(Accepts when, const QJsonObject &payload) const
{
    // Computed once and used by the three session-bound cases below.
    const bool inThisSession = !session.id.isEmpty() && isForActiveSession(payload);
    switch (when) {
    case Accepts::Always:
        return true;
    case Accepts::InActiveSession:
        return inThisSession;
    case Accepts::WhileHosting:
        return inThisSession && session.hosting;
    case Accepts::WhileViewing:
        return inThisSession && !session.hosting;
    }
    // Reached only by a value outside the four cases, and it refuses the message.
    return false;
}

void SessionController::onSignalingMessage(const SignalingMessage &message)
{
    const auto rule = messageRules().constFind(message.type);
    // The lookup and the state check read the payload before it is opened, so the session ID must
    // be readable while still sealed.
    if (rule == messageRules().constEnd() || !accepts(rule->when, message.payload))
        return;
    // openIncoming may still drop the message, for example when it does not open with the
    // session's keys.
    if (const auto opened = openIncoming(message))
        rule->handle(this, *opened);
}

void SessionController::onSessionEndedMessage(const QJsonObject &payload)
{
    // A match with the active session ends it. Otherwise a matching open incoming request is
    // withdrawn, except a demonstration request.
    if (accepts(Accepts::InActiveSession, payload))
        onSessionEnded();
    else if (session.incoming && !session.incoming->demonstration
             && payload.value(protocol::member::sessionId).toString() == session.incoming->sessionId)
        onRequestWithdrawn(session.incoming->sessionId);
}

void SessionController::sendSignaling(SignalingMessageType type, const QJsonObject &payload, const QByteArray &attachment)
{
    // When there are no keys or sealing fails, nothing goes out. An attachment never travels on
    // its own: it ends up inside the payload or inside the seal.
    if (const auto protectedPayload = protectOutgoing(type, payload, attachment))
        signaling->send(SignalingMessage{type, *protectedPayload});
}

} // namespace mirel::core
