// The viewer's side: asking for a session, the host's answer, and how a
// session ends on either side.
#include "core/sessioncontroller.h"

#include "core/presence.h"
#include "core/serverapi.h"
#include "core/signalinglinkstate.h"
#include "core/valueorfallback.h"
#include "protocol/wiremembers.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"

#include <utility>

namespace mirel::core {

using network::SignalingMessageType;

namespace {

const QString unnamedDevice = QStringLiteral("Remote Device");
const QString foreignHostKeyText = QStringLiteral("The host's key does not match its ID. The session was ended.");
const QString keyChangedWarning = QStringLiteral("This device's key has changed since your last session.");

// The server says which it was: no such device, or one that is not online.
QString requestFailureText(int statusCode)
{
    switch (statusCode) {
    case 404:
        return QStringLiteral("No device has this ID or code.");
    case 409:
        return QStringLiteral("The device is offline.");
    default:
        return QStringLiteral("Connection request failed. Check the ID/code or that the remote device is online.");
    }
}

} // namespace

void SessionController::requestOutgoingConnection(const QString &target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) {
        ClientLog::warning(QStringLiteral("session"), QStringLiteral("Connect request ignored because target was empty."));
        return;
    }
    // Checked before anything is stored, so an outgoing request never starts while an incoming one
    // waits for this device's answer.
    if (session.incoming) {
        // The consent dialog does not block the window: a request is asked
        // first, so this device never asks and answers at once.
        ClientLog::warning(QStringLiteral("session"), QStringLiteral("Connect request ignored while an incoming request is open."));
        announceStatus(QStringLiteral("Answer the open request first."));
        return;
    }
    // The target is stored here rather than passed on, because sendSessionRequest and
    // onSignalingConnected both read it from the session later.
    session.outgoing.target = trimmed;
    setState(SessionState::Connecting);
    Q_EMIT outgoingConnectionRequested(session.outgoing.target);
    audit->record(QStringLiteral("outgoing_connect_requested"), {{QStringLiteral("target"), session.outgoing.target}});
    if (link->isConnected()) {
        sendSessionRequest();
        return;
    }
    // Sent by the connected handler once the link is up.
    announceStatus(QStringLiteral("Connecting to service..."));
    // If the user cancels before the link comes up, the state is no longer Connecting, and
    // onSignalingConnected then sends nothing.
    startServerSync();
}

void SessionController::sendSessionRequest()
{
    // Also reached from onSignalingConnected; a blank target sends nothing and leaves the state as
    // it is.
    if (session.outgoing.target.trimmed().isEmpty())
        return;
    QJsonObject body{{protocol::member::viewerDeviceId, deviceId()},
                           {protocol::member::hostDeviceId, session.outgoing.target},
                           {QStringLiteral("target"), session.outgoing.target},
                           {protocol::member::requestedPermissions, permissionsToJson(defaultRequestedPermissions())}};
    // Each send makes a fresh offer bound to this device and the target. agreeWithHost needs it
    // later to check the host's answer. Without it the request goes out with no e2e member, and
    // the session can then only run unencrypted where this device allows that.
    session.outgoing.keyOffer = SessionKeyExchange::viewerOffer(deviceSigner(), deviceId(), session.outgoing.target);
    if (session.outgoing.keyOffer)
        body.insert(protocol::member::e2e, session.outgoing.keyOffer->offer.toJson());
    else
        ClientLog::error(QStringLiteral("security"), QStringLiteral("Unable to make a session key."));
    // The callback keeps its own attempt number. For example, if the reply to attempt 2 arrives
    // after a resend has made the counter 3, onSessionRequestReply treats it as stale. Clearing
    // earlyAnswer means an answer to an older attempt is never replayed for this one.
    const quint64 attempt = ++session.outgoing.attempt;
    session.outgoing.earlyAnswer.reset();
    api->signedPost(QStringLiteral("/api/sessions/request"), body, [this, attempt](const ApiReply &reply) {
        onSessionRequestReply(reply, attempt);
    });
}

void SessionController::onSessionRequestReply(const ApiReply &reply, quint64 attempt)
{
    const QJsonObject answer = reply.object();
    // Calling disconnectSession while Connecting moves the state to Disconnected, so the late
    // reply lands here. A successful stale reply means the server holds a request, so it is
    // withdrawn using the IDs in that reply.
    if (attempt != session.outgoing.attempt || session.state != SessionState::Connecting) {
        // The user gave up before the server answered: take the request back.
        if (reply.succeeded)
            withdrawRequest(answer.value(protocol::member::sessionId).toString(),
                            answer.value(protocol::member::hostDeviceId).toString());
        return;
    }
    if (!reply.succeeded) {
        const QString target = session.outgoing.target;
        reply.logFailure(QStringLiteral("session"), QStringLiteral("Session request failed."),
                         {{QStringLiteral("target"), target}});
        audit->record(QStringLiteral("outgoing_connect_failed"),
                      {{QStringLiteral("target"), target}, {QStringLiteral("error"), reply.errorText()}});
        // The teardown order matches the reject path: reset, tell listeners, go back to Ready,
        // then show a text chosen only by the HTTP status.
        resetSession();
        Q_EMIT sessionDisconnected();
        setState(SessionState::Ready);
        announceStatus(requestFailureText(reply.statusCode));
        return;
    }
    // outgoing.sessionId is set only from here on. isAnswerToOwnRequest matches the host's answer
    // against it.
    session.outgoing.sessionId = answer.value(protocol::member::sessionId).toString();
    session.outgoing.hostDeviceId = answer.value(protocol::member::hostDeviceId).toString();
    setState(SessionState::WaitingForApproval);
    ClientLog::info(QStringLiteral("session"), QStringLiteral("Connection request submitted."),
                    {{QStringLiteral("target"), session.outgoing.target}, {protocol::member::sessionId, session.outgoing.sessionId}});
    // std::exchange empties the slot as it takes the answer, so the answer is handled at most
    // once. onRequestAnswer now sees WaitingForApproval and the request ID, so it either applies
    // the answer or drops it.
    if (const auto answer = std::exchange(session.outgoing.earlyAnswer, std::nullopt))
        onRequestAnswer(*answer);
}

// With an empty ID there is nothing to withdraw. A withdrawal is sent at once while connected. It
// is also kept for later unless the link is connected and proven, because a server that asks for
// proof drops what arrives before the challenge. sendWithdrawals sends the kept ones again.
void SessionController::withdrawRequest(const QString &requestSessionId, const QString &hostDeviceId)
{
    if (requestSessionId.isEmpty())
        return;
    const QJsonObject withdrawal{{protocol::member::sessionId, requestSessionId},
                                 {protocol::member::viewerDeviceId, deviceId()},
                                 {protocol::member::hostDeviceId, hostDeviceId}};
    if (link->isConnected())
        sendSignaling(SignalingMessageType::SessionEnded, withdrawal);
    if (link->isConnected() && link->isProven())
        return;
    link->keepWithdrawal(withdrawal);
}

void SessionController::sendWithdrawals()
{
    // While the link is down nothing is sent. It is called on connect and again after the
    // challenge is answered.
    if (!link->isConnected())
        return;
    const QList<QJsonObject> withdrawals = link->unsentWithdrawals();
    for (const QJsonObject &withdrawal : withdrawals)
        sendSignaling(SignalingMessageType::SessionEnded, withdrawal);
}

void SessionController::onAcceptRequest(const QJsonObject &payload)
{
    // The session fields are filled in before the key checks, because checkHostKey and
    // agreeWithHost read session.id and session.peerDeviceId.
    session.permissions = permissionsFromJson(payload.value(protocol::member::permissions));
    const QJsonValue hostDevice = payload.value(QStringLiteral("host_device"));
    session.peerName = valueOrFallback(hostDevice, session.outgoing.target);
    session.id = payload.value(protocol::member::sessionId).toString();
    // The name and the device ID both come from the same host_device value. Each has its own
    // fallback: the typed target for the name, and the request reply's host ID for the device ID.
    session.peerDeviceId = valueOrFallback(hostDevice, session.outgoing.hostDeviceId);
    session.hosting = false;
    const HostKey hostKey = checkHostKey(payload);
    // A refusal in either check has already ended the session through endSessionLocally, so the
    // only thing left here is to return.
    if (hostKey == HostKey::Refused || !agreeWithHost(payload))
        return;
    setState(SessionState::Connected);
    audit->record(QStringLiteral("session_started"),
                  {{QStringLiteral("mode"), QStringLiteral("viewer")},
                   {protocol::member::sessionId, session.id},
                   {QStringLiteral("peer"), session.peerName},
                   {protocol::member::permissions, permissionsToJson(session.permissions)}});
    presence->rememberDevice(session.peerDeviceId, session.peerName, true);
    Q_EMIT viewerSessionActivated(session.peerName);
    Q_EMIT remoteControlPermissionChanged(session.permissions.controlInput);
    // This runs only now, because sendQualityModeUpdate does nothing while session.id is empty.
    sendQualityModeUpdate();
    announceStatus(stateText(SessionState::Connected));
    // Announced after the Connected text, so the key warning is the status that stays shown.
    if (hostKey == HostKey::Changed)
        announceStatus(keyChangedWarning);
}

// A server that still sends no keys is taken as before; a key that is sent
// must be the one the host's ID derives from, or the session ends at once.
SessionController::HostKey SessionController::checkHostKey(const QJsonObject &payload)
{
    const QString key = payload.value(protocol::member::hostPublicKey).toString();
    // An absent or empty key is neither checked nor remembered.
    if (key.isEmpty())
        return HostKey::Kept;
    if (!KnownPeerKeys::belongsTo(key, session.peerDeviceId)) {
        // session.id was set just before this call, so endSessionLocally can tell the host that
        // the session ended.
        endSessionLocally(foreignHostKeyText);
        announceStatus(foreignHostKeyText);
        return HostKey::Refused;
    }
    // A changed key is audited but does not stop the session. The new key is remembered either
    // way, so each change warns only once.
    const bool changed = knownKeys.check(session.peerDeviceId, key) == KnownPeerKeys::Check::Changed;
    if (changed)
        audit->record(QStringLiteral("peer_key_changed"), {{QStringLiteral("peer_device_id"), session.peerDeviceId},
                                                          {QStringLiteral("role"), QStringLiteral("host")},
                                                          {protocol::member::sessionId, session.id}});
    knownKeys.remember(session.peerDeviceId, key);
    return changed ? HostKey::Changed : HostKey::Kept;
}

void SessionController::onRejectRequest(const QJsonObject &payload)
{
    // The host's reason is shown when present; otherwise a fixed text is used.
    const QString reason = valueOrFallback(payload.value(protocol::member::reason),
                                           QStringLiteral("The host rejected the request."));
    audit->record(QStringLiteral("outgoing_connect_rejected"),
                  {{protocol::member::sessionId, payload.value(protocol::member::sessionId).toString()},
                   {protocol::member::reason, reason}});
    resetSession();
    Q_EMIT sessionDisconnected();
    setState(SessionState::Ready);
    announceStatus(reason);
}

void SessionController::onSessionEnded()
{
    audit->record(QStringLiteral("session_ended"), sessionEndFields(QStringLiteral("remote")));
    // The peer must be remembered before resetSession, which forgets the peer. A remote end goes
    // straight to Ready, with no Disconnected pause.
    rememberPeer();
    resetSession();
    Q_EMIT sessionDisconnected();
    setState(SessionState::Ready);
    announceStatus(QStringLiteral("The remote session ended."));
    presence->refreshSessionHistory();
}

QJsonObject SessionController::sessionEndFields(const QString &endedBy) const
{
    QJsonObject fields{{QStringLiteral("state"), stateText(session.state)},
                       {QStringLiteral("peer"), session.peerName},
                       {QStringLiteral("ended_by"), endedBy}};
    // Before acceptance session.id is empty, so a request still waiting is logged under its
    // request ID. If both are empty, no session_id member is written.
    const QString id = session.id.isEmpty() ? session.outgoing.sessionId : session.id;
    if (!id.isEmpty())
        fields.insert(protocol::member::sessionId, id);
    return fields;
}

void SessionController::disconnectSession()
{
    // Any other state ends the session with no reason, including Connecting with no request ID
    // yet. In that case nothing is sent, and a late reply is withdrawn by onSessionRequestReply.
    if (session.state == SessionState::Ready || session.state == SessionState::Disconnected)
        return;
    endSessionLocally(QString());
}

void SessionController::endSessionLocally(const QString &reason)
{
    // Also used by the key refusals, so reason carries their text into the audit entry.
    rememberPeer();
    if (link->isConnected() && !session.id.isEmpty()) {
        // Viewer and host are assigned by role: when this device is hosting, the peer is the
        // viewer and this device is the host.
        const QString viewer = session.hosting ? session.peerDeviceId : deviceId();
        const QString host = session.hosting ? deviceId() : session.peerDeviceId;
        sendSignaling(SignalingMessageType::SessionEnded, {{protocol::member::sessionId, session.id},
                                                           {protocol::member::viewerDeviceId, viewer},
                                                           {protocol::member::hostDeviceId, host}});
    } else if (!session.outgoing.sessionId.isEmpty()) {
        // A request still waiting for approval is withdrawn, so the host's
        // dialog cannot pull this device back into a session it left.
        withdrawRequest(session.outgoing.sessionId, session.outgoing.hostDeviceId);
    }
    // Gathered before resetSession, which clears the IDs and the peer these fields read.
    QJsonObject fields = sessionEndFields(QStringLiteral("local"));
    if (!reason.isEmpty())
        fields.insert(protocol::member::reason, reason);
    audit->record(QStringLiteral("session_ended"), fields);
    resetSession();
    // Unlike a remote end, the state stops at Disconnected. onSignalingConnected also moves
    // Disconnected back to Ready.
    setState(SessionState::Disconnected);
    Q_EMIT sessionDisconnected();
    presence->refreshSessionHistory();
    backToReadyTimer.start();
}

void SessionController::rememberPeer()
{
    // Only a peer with a non-blank ID is remembered; the name goes through valueOrFallback with
    // unnamedDevice.
    if (!session.peerDeviceId.trimmed().isEmpty())
        presence->rememberDevice(session.peerDeviceId, valueOrFallback(session.peerName, unnamedDevice), true);
}

void SessionController::resetSession()
{
    session.forgetPeerAndRequest();
    // Both roles are torn down whichever one was running, so one reset fits both host and viewer
    // sessions.
    host->endSession();
    viewer.endSession();
    // Also lets go of any key or button the viewer still held down.
    injector->setControlAllowed(false);
    Q_EMIT remoteControlPermissionChanged(false);
}

} // namespace mirel::core
