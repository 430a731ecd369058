// The viewer's side: asking for a session, the host's answer, and how a
// session ends on either side.
#include "core/sessioncontroller.h"

#include "core/serverapi.h"
#include "core/valueorfallback.h"
#include "protocol/wiremembers.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"

#include <utility>

namespace mirel::core {

using network::SignalingMessageType;

namespace {
const QString unnamedDevice = QStringLiteral("Remote Device");
}

void SessionController::requestOutgoingConnection(const QString &target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) {
        ClientLog::warning(QStringLiteral("session"), QStringLiteral("Connect request ignored because target was empty."));
        return;
    }
    if (pendingRequest) {
        // The consent dialog does not block the window: a request is asked
        // first, so this device never asks and answers at once.
        ClientLog::warning(QStringLiteral("session"), QStringLiteral("Connect request ignored while an incoming request is open."));
        announceStatus(QStringLiteral("Answer the open request first."));
        return;
    }
    pendingTarget = trimmed;
    setState(SessionState::Connecting);
    Q_EMIT outgoingConnectionRequested(pendingTarget);
    audit->record(QStringLiteral("outgoing_connect_requested"), {{QStringLiteral("target"), pendingTarget}});
    if (signalingConnected) {
        sendSessionRequest();
        return;
    }
    // Sent by the connected handler once the link is up.
    announceStatus(QStringLiteral("Connecting to service..."));
    startServerSync();
}

void SessionController::sendSessionRequest()
{
    if (pendingTarget.trimmed().isEmpty())
        return;
    const QJsonObject body{{protocol::member::viewerDeviceId, deviceId()},
                           {protocol::member::hostDeviceId, pendingTarget},
                           {QStringLiteral("target"), pendingTarget},
                           {protocol::member::requestedPermissions, permissionsToJson(defaultRequestedPermissions())}};
    const quint64 attempt = ++requestAttempt;
    earlyAnswer.reset();
    api->signedPost(QStringLiteral("/api/sessions/request"), body, [this, attempt](const ApiReply &reply) {
        onSessionRequestReply(reply, attempt);
    });
}

void SessionController::onSessionRequestReply(const ApiReply &reply, quint64 attempt)
{
    const QJsonObject answer = reply.object();
    if (attempt != requestAttempt || currentState != SessionState::Connecting) {
        // The user gave up before the server answered: take the request back.
        if (reply.succeeded)
            withdrawRequest(answer.value(protocol::member::sessionId).toString(),
                            answer.value(protocol::member::hostDeviceId).toString());
        return;
    }
    if (!reply.succeeded) {
        const QString target = pendingTarget;
        reply.logFailure(QStringLiteral("session"), QStringLiteral("Session request failed."),
                         {{QStringLiteral("target"), target}});
        audit->record(QStringLiteral("outgoing_connect_failed"),
                      {{QStringLiteral("target"), target}, {QStringLiteral("error"), reply.errorText()}});
        resetSession();
        Q_EMIT sessionDisconnected();
        setState(SessionState::Ready);
        announceStatus(QStringLiteral("Connection request failed. Check the ID/code or that the remote device is online."));
        return;
    }
    pendingSessionId = answer.value(protocol::member::sessionId).toString();
    pendingHostDeviceId = answer.value(protocol::member::hostDeviceId).toString();
    setState(SessionState::WaitingForApproval);
    ClientLog::info(QStringLiteral("session"), QStringLiteral("Connection request submitted."),
                    {{QStringLiteral("target"), pendingTarget}, {protocol::member::sessionId, pendingSessionId}});
    if (const auto answer = std::exchange(earlyAnswer, std::nullopt))
        onRequestAnswer(*answer);
}

void SessionController::withdrawRequest(const QString &requestSessionId, const QString &hostDeviceId)
{
    if (requestSessionId.isEmpty())
        return;
    // Kept until a proven link carried it: a lost withdrawal would leave the
    // host's dialog able to pull this device into a session it left.
    constexpr int maxKeptWithdrawals = 8;
    const QJsonObject withdrawal{{protocol::member::sessionId, requestSessionId},
                                 {protocol::member::viewerDeviceId, deviceId()},
                                 {protocol::member::hostDeviceId, hostDeviceId}};
    if (signalingConnected)
        sendSignaling(SignalingMessageType::SessionEnded, withdrawal);
    if (signalingConnected && linkProven)
        return;
    unsentWithdrawals.append(withdrawal);
    while (unsentWithdrawals.size() > maxKeptWithdrawals)
        unsentWithdrawals.removeFirst();
}

void SessionController::sendWithdrawals()
{
    if (!signalingConnected)
        return;
    for (const QJsonObject &withdrawal : std::as_const(unsentWithdrawals))
        sendSignaling(SignalingMessageType::SessionEnded, withdrawal);
}

void SessionController::onAcceptRequest(const QJsonObject &payload)
{
    sessionPermissions = permissionsFromJson(payload.value(protocol::member::permissions));
    const QJsonValue hostDevice = payload.value(QStringLiteral("host_device"));
    peerName = valueOrFallback(hostDevice, pendingTarget);
    sessionId = payload.value(protocol::member::sessionId).toString();
    peerDeviceId = valueOrFallback(hostDevice, pendingHostDeviceId);
    hosting = false;
    setState(SessionState::Connected);
    audit->record(QStringLiteral("session_started"),
                  {{QStringLiteral("mode"), QStringLiteral("viewer")},
                   {protocol::member::sessionId, sessionId},
                   {QStringLiteral("peer"), peerName},
                   {protocol::member::permissions, permissionsToJson(sessionPermissions)}});
    rememberRecentDevice(peerDeviceId, peerName, true);
    Q_EMIT viewerSessionActivated(peerName);
    Q_EMIT remoteControlPermissionChanged(sessionPermissions.controlInput);
    sendQualityModeUpdate();
    announceStatus(stateText(SessionState::Connected));
}

void SessionController::onRejectRequest(const QJsonObject &payload)
{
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
    rememberPeer();
    resetSession();
    Q_EMIT sessionDisconnected();
    setState(SessionState::Ready);
    announceStatus(QStringLiteral("The remote session ended."));
    refreshSessionHistory();
}

QJsonObject SessionController::sessionEndFields(const QString &endedBy) const
{
    QJsonObject fields{{QStringLiteral("state"), stateText(currentState)},
                       {QStringLiteral("peer"), peerName},
                       {QStringLiteral("ended_by"), endedBy}};
    const QString id = sessionId.isEmpty() ? pendingSessionId : sessionId;
    if (!id.isEmpty())
        fields.insert(protocol::member::sessionId, id);
    return fields;
}

void SessionController::disconnectSession()
{
    if (currentState == SessionState::Ready || currentState == SessionState::Disconnected)
        return;
    endSessionLocally(QString());
}

void SessionController::endSessionLocally(const QString &reason)
{
    rememberPeer();
    if (signalingConnected && !sessionId.isEmpty()) {
        const QString viewer = hosting ? peerDeviceId : deviceId();
        const QString host = hosting ? deviceId() : peerDeviceId;
        sendSignaling(SignalingMessageType::SessionEnded, {{protocol::member::sessionId, sessionId},
                                                           {protocol::member::viewerDeviceId, viewer},
                                                           {protocol::member::hostDeviceId, host}});
    } else if (!pendingSessionId.isEmpty()) {
        // A request still waiting for approval is withdrawn, so the host's
        // dialog cannot pull this device back into a session it left.
        withdrawRequest(pendingSessionId, pendingHostDeviceId);
    }
    QJsonObject fields = sessionEndFields(QStringLiteral("local"));
    if (!reason.isEmpty())
        fields.insert(protocol::member::reason, reason);
    audit->record(QStringLiteral("session_ended"), fields);
    resetSession();
    setState(SessionState::Disconnected);
    Q_EMIT sessionDisconnected();
    refreshSessionHistory();
    backToReadyTimer.start();
}

void SessionController::rememberPeer()
{
    if (!peerDeviceId.trimmed().isEmpty())
        rememberRecentDevice(peerDeviceId, valueOrFallback(peerName, unnamedDevice), true);
}

void SessionController::resetSession()
{
    pendingTarget.clear();
    pendingSessionId.clear();
    pendingHostDeviceId.clear();
    peerName.clear();
    sessionId.clear();
    peerDeviceId.clear();
    hosting = false;
    ++requestAttempt;
    earlyAnswer.reset();
    host->endSession();
    viewer.endSession();
    // Also lets go of any key or button the viewer still held down.
    injector->setControlAllowed(false);
    Q_EMIT remoteControlPermissionChanged(false);
}

} // namespace mirel::core
