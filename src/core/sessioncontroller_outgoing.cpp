// The viewer's side: asking for a session, the host's answer, and how a
// session ends on either side.
#include "core/sessioncontroller.h"

#include "core/serverapi.h"
#include "core/valueorfallback.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"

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
    const QJsonObject body{{QStringLiteral("viewer_device_id"), deviceId()},
                           {QStringLiteral("host_device_id"), pendingTarget},
                           {QStringLiteral("target"), pendingTarget},
                           {QStringLiteral("requested_permissions"), permissionsToJson(defaultRequestedPermissions())}};
    api->post(QStringLiteral("/api/sessions/request"), body, [this](const ApiReply &reply) { onSessionRequestReply(reply); });
}

void SessionController::onSessionRequestReply(const ApiReply &reply)
{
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
    const QJsonObject answer = reply.object();
    pendingSessionId = answer.value(QStringLiteral("session_id")).toString();
    pendingHostDeviceId = answer.value(QStringLiteral("host_device_id")).toString();
    setState(SessionState::WaitingForApproval);
    ClientLog::info(QStringLiteral("session"), QStringLiteral("Connection request submitted."),
                    {{QStringLiteral("target"), pendingTarget}, {QStringLiteral("session_id"), pendingSessionId}});
}

void SessionController::onAcceptRequest(const QJsonObject &payload)
{
    sessionPermissions = permissionsFromJson(payload.value(QStringLiteral("permissions")));
    const QJsonValue hostDevice = payload.value(QStringLiteral("host_device"));
    peerName = valueOrFallback(hostDevice, pendingTarget);
    sessionId = payload.value(QStringLiteral("session_id")).toString();
    peerDeviceId = valueOrFallback(hostDevice, pendingHostDeviceId);
    hosting = false;
    setState(SessionState::Connected);
    audit->record(QStringLiteral("session_started"),
                  {{QStringLiteral("mode"), QStringLiteral("viewer")},
                   {QStringLiteral("session_id"), sessionId},
                   {QStringLiteral("peer"), peerName},
                   {QStringLiteral("permissions"), permissionsToJson(sessionPermissions)}});
    rememberRecentDevice(peerDeviceId, peerName, true);
    Q_EMIT viewerSessionActivated(peerName);
    Q_EMIT remoteControlPermissionChanged(sessionPermissions.controlInput);
    sendQualityModeUpdate();
    announceStatus(stateText(SessionState::Connected));
}

void SessionController::onRejectRequest(const QJsonObject &payload)
{
    const QString reason = valueOrFallback(payload.value(QStringLiteral("reason")),
                                           QStringLiteral("The host rejected the request."));
    audit->record(QStringLiteral("outgoing_connect_rejected"),
                  {{QStringLiteral("session_id"), payload.value(QStringLiteral("session_id")).toString()},
                   {QStringLiteral("reason"), reason}});
    resetSession();
    Q_EMIT sessionDisconnected();
    setState(SessionState::Ready);
    announceStatus(reason);
}

void SessionController::onSessionEnded()
{
    rememberPeer();
    resetSession();
    Q_EMIT sessionDisconnected();
    setState(SessionState::Ready);
    announceStatus(QStringLiteral("The remote session ended."));
    refreshSessionHistory();
}

void SessionController::disconnectSession()
{
    if (currentState == SessionState::Ready || currentState == SessionState::Disconnected)
        return;
    rememberPeer();
    // A request still waiting for approval has no session id: the server is not told.
    if (signalingConnected && !sessionId.isEmpty()) {
        const QString viewer = hosting ? peerDeviceId : deviceId();
        const QString host = hosting ? deviceId() : peerDeviceId;
        sendSignaling(SignalingMessageType::SessionEnded, {{QStringLiteral("session_id"), sessionId},
                                                           {QStringLiteral("viewer_device_id"), viewer},
                                                           {QStringLiteral("host_device_id"), host}});
    }
    audit->record(QStringLiteral("session_ended"),
                  {{QStringLiteral("state"), stateText(currentState)}, {QStringLiteral("peer"), peerName}});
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
    captureTimer.stop();
    pendingTarget.clear();
    pendingSessionId.clear();
    pendingHostDeviceId.clear();
    peerName.clear();
    sessionId.clear();
    peerDeviceId.clear();
    hosting = false;
    forgetFrames();
    // Also lets go of any key or button the viewer still held down.
    injector->setControlAllowed(false);
    applyQualityMode(QStringLiteral("Auto"));
    Q_EMIT remoteControlPermissionChanged(false);
}

} // namespace mirel::core
