// The host's side: a request arrives, the local user approves or rejects it.
#include "core/sessioncontroller.h"

#include "core/serverapi.h"
#include "core/valueorfallback.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"

namespace mirel::core {

namespace {

QString sessionTypeText(const QJsonValue &value)
{
    const QString remoteControl = QStringLiteral("Remote Control");
    if (value.toString().compare(QLatin1String("remote_control"), Qt::CaseInsensitive) == 0)
        return remoteControl;
    return valueOrFallback(value, remoteControl);
}

IncomingRequest requestFromPayload(const QJsonObject &payload)
{
    IncomingRequest request;
    request.sessionId = payload.value(QStringLiteral("session_id")).toString();
    request.requesterDeviceId = payload.value(QStringLiteral("viewer_device_id")).toString();
    request.requesterName = valueOrFallback(payload.value(QStringLiteral("requester_name")),
                                            QStringLiteral("Support Technician"));
    request.requesterDevice = valueOrFallback(payload.value(QStringLiteral("requester_device")),
                                              QStringLiteral("Windows Device"));
    request.region = valueOrFallback(payload.value(QStringLiteral("region")), QStringLiteral("Unknown"));
    request.sessionType = sessionTypeText(payload.value(QStringLiteral("session_type")));
    request.requestedPermissions = permissionsFromJson(payload.value(QStringLiteral("requested_permissions")));
    return request;
}

// The members accept and reject share: which request this host answers.
QJsonObject answerBody(const IncomingRequest &request, const QString &hostId)
{
    return {{QStringLiteral("session_id"), request.sessionId},
            {QStringLiteral("viewer_device_id"), request.requesterDeviceId},
            {QStringLiteral("host_device_id"), hostId}};
}

} // namespace

void SessionController::onIncomingRequest(const QJsonObject &payload)
{
    pendingRequest = requestFromPayload(payload);
    setState(SessionState::WaitingForApproval);
    audit->record(QStringLiteral("incoming_request_presented"),
                  {{QStringLiteral("requester"), pendingRequest->requesterName},
                   {QStringLiteral("requester_device"), pendingRequest->requesterDevice},
                   {QStringLiteral("session_id"), pendingRequest->sessionId}});
    Q_EMIT incomingRequestAvailable(*pendingRequest);
}

void SessionController::approveIncomingRequest(const PermissionSet &permissions, qint32 approvalMinutes)
{
    if (!pendingRequest)
        return;
    const IncomingRequest request = *pendingRequest;
    QJsonObject body = answerBody(request, deviceId());
    body.insert(QStringLiteral("permissions"), permissionsToJson(permissions));
    api->post(QStringLiteral("/api/sessions/accept"), body,
              [this, request, permissions, approvalMinutes](const ApiReply &reply) {
                  onAcceptReply(reply, request, permissions, approvalMinutes);
              });
}

void SessionController::onAcceptReply(const ApiReply &reply, const IncomingRequest &request,
                                      const PermissionSet &permissions, qint32 approvalMinutes)
{
    if (!reply.succeeded) {
        reply.logFailure(QStringLiteral("session"), QStringLiteral("Failed to accept incoming request."),
                         {{QStringLiteral("session_id"), request.sessionId}}, LogLevel::Error);
        pendingRequest.reset();
        setState(SessionState::Ready);
        announceStatus(QStringLiteral("Unable to accept request. Ask the other side to try again."));
        return;
    }
    sessionPermissions = permissions;
    injector->setControlAllowed(permissions.controlInput);
    peerName = request.requesterName;
    sessionId = request.sessionId;
    peerDeviceId = request.requesterDeviceId;
    hosting = true;
    pendingRequest.reset();
    setState(SessionState::Connected);
    audit->record(QStringLiteral("session_started"),
                  {{QStringLiteral("mode"), QStringLiteral("host")},
                   {QStringLiteral("requester"), request.requesterName},
                   {QStringLiteral("approval_minutes"), approvalMinutes},
                   {QStringLiteral("session_id"), sessionId},
                   {QStringLiteral("permissions"), permissionsToJson(permissions)}});
    rememberRecentDevice(request.requesterDeviceId, request.requesterName, true);
    Q_EMIT hostSessionActivated(request.requesterName);
    startScreenSharing();
    refreshSessionHistory();
}

void SessionController::rejectIncomingRequest()
{
    if (!pendingRequest)
        return;
    const IncomingRequest request = *pendingRequest;
    QJsonObject body = answerBody(request, deviceId());
    body.insert(QStringLiteral("reason"), QStringLiteral("Rejected by host user"));
    api->post(QStringLiteral("/api/sessions/reject"), body,
              [this, request](const ApiReply &reply) { onRejectReply(reply, request); });
}

void SessionController::onRejectReply(const ApiReply &reply, const IncomingRequest &request)
{
    if (!reply.succeeded)
        reply.logFailure(QStringLiteral("session"), QStringLiteral("Reject request POST failed."),
                         {{QStringLiteral("session_id"), request.sessionId}});
    // Locally the request counts as rejected either way.
    audit->record(QStringLiteral("incoming_request_rejected"),
                  {{QStringLiteral("requester"), request.requesterName},
                   {QStringLiteral("session_id"), request.sessionId}});
    pendingRequest.reset();
    setState(SessionState::Ready);
}

void SessionController::simulateIncomingRequest()
{
    IncomingRequest demo;
    demo.sessionId = QStringLiteral("s_demo");
    demo.requesterDeviceId = QStringLiteral("482 913 775");
    demo.requesterName = QStringLiteral("Corvane Support");
    demo.requesterDevice = QStringLiteral("Windows Laptop");
    demo.region = QStringLiteral("India");
    demo.sessionType = QStringLiteral("Remote Control");
    demo.requestedPermissions = defaultRequestedPermissions();
    pendingRequest = demo;
    audit->record(QStringLiteral("incoming_request_presented"),
                  {{QStringLiteral("requester"), demo.requesterName},
                   {QStringLiteral("requester_device"), demo.requesterDevice}});
    Q_EMIT incomingRequestAvailable(demo);
}

} // namespace mirel::core
