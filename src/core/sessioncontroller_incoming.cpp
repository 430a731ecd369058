// The host's side: a request arrives, the local user approves or rejects
// exactly the request their dialog showed.
#include "core/sessioncontroller.h"

#include "core/presence.h"
#include "core/recentdevices.h"
#include "core/serverapi.h"
#include "core/valueorfallback.h"
#include "protocol/wiremembers.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"
#include "storage/deviceidentity.h"

namespace mirel::core {

namespace {

// Reasons sent to the server on automatic refusal. The withdrawn notice is both passed to the
// closed dialog and announced as status.
const QString busyReason = QStringLiteral("The device is busy with another session.");
const QString foreignKeyReason = QStringLiteral("The requesting device's key does not match its ID.");
const QString withdrawnNotice = QStringLiteral("The request was withdrawn.");

// Maps the wire value "remote_control", in any letter case, to the display text. Any other value
// goes through valueOrFallback with that same text as its fallback.
QString sessionTypeText(const QJsonValue &value)
{
    const QString remoteControl = QStringLiteral("Remote Control");
    if (value.toString().compare(QLatin1String("remote_control"), Qt::CaseInsensitive) == 0)
        return remoteControl;
    return valueOrFallback(value, remoteControl);
}

// Display fields get fallbacks where the payload lacks them. sessionId and requesterDeviceId are
// taken raw, and onIncomingRequest drops a request whose session id is empty. The public key and
// keyChanged are filled in later by checkRequesterKey.
IncomingRequest requestFromPayload(const QJsonObject &payload)
{
    IncomingRequest request;
    request.sessionId = payload.value(protocol::member::sessionId).toString();
    request.requesterDeviceId = payload.value(protocol::member::viewerDeviceId).toString();
    request.requesterName = valueOrFallback(payload.value(QStringLiteral("requester_name")),
                                            QStringLiteral("Support Technician"));
    request.requesterDevice = valueOrFallback(payload.value(QStringLiteral("requester_device")),
                                              QStringLiteral("Windows Device"));
    request.region = valueOrFallback(payload.value(QStringLiteral("region")), QStringLiteral("Unknown"));
    request.sessionType = sessionTypeText(payload.value(QStringLiteral("session_type")));
    request.requestedPermissions = permissionsFromJson(payload.value(protocol::member::requestedPermissions));
    return request;
}

// The members accept and reject share: which request this host answers.
QJsonObject answerBody(const IncomingRequest &request, const QString &hostId)
{
    // hostId is the caller's deviceId(). Accept adds permissions on top of this body, and reject
    // adds a reason.
    return {{protocol::member::sessionId, request.sessionId},
            {protocol::member::viewerDeviceId, request.requesterDeviceId},
            {protocol::member::hostDeviceId, hostId}};
}

// A demonstration request gets a demo flag instead of the session id. Callers remove
// requester_device or requester_device_id when an event should not carry it.
QJsonObject requestAuditFields(const IncomingRequest &request)
{
    QJsonObject fields{{QStringLiteral("requester"), request.requesterName},
                       {QStringLiteral("requester_device"), request.requesterDevice},
                       {QStringLiteral("requester_device_id"), request.requesterDeviceId}};
    if (request.demonstration)
        fields.insert(QStringLiteral("demo"), true);
    else
        fields.insert(protocol::member::sessionId, request.sessionId);
    return fields;
}

} // namespace

// A pending incoming request counts as busy on its own. So while a dialog is open, any other
// requester is refused.
bool SessionController::isBusy() const
{
    // A session or an outgoing request always shows in the state.
    return session.incoming.has_value() || session.state == SessionState::Connecting
           || session.state == SessionState::WaitingForApproval || session.state == SessionState::Connected;
}

// Matches a new request from the same viewer whose dialog is still open and not yet being
// answered. Ids are compared after normalizeDeviceId, and a blank new id never matches. A
// demonstration request is never replaced.
bool SessionController::isRepeatFromAskingViewer(const IncomingRequest &request) const
{
    return session.incoming && !session.answeringIncoming && !session.incoming->demonstration
           && normalizeDeviceId(session.incoming->requesterDeviceId) == normalizeDeviceId(request.requesterDeviceId)
           && !request.requesterDeviceId.trimmed().isEmpty();
}

// Order matters. Validation (session id, key, offer) runs before the repeat check, so a repeat
// with a bad key is refused while the dialog keeps the old request. Repeats are handled before the
// busy check because the open dialog itself makes isBusy true.
void SessionController::onIncomingRequest(const QJsonObject &payload)
{
    IncomingRequest request = requestFromPayload(payload);
    if (request.sessionId.isEmpty()) {
        ClientLog::warning(QStringLiteral("session"), QStringLiteral("Incoming request without a session id dropped."));
        return;
    }
    if (!checkRequesterKey(request, payload) || !checkViewerOffer(request, payload))
        return;
    if (isRepeatFromAskingViewer(request)) {
        // The open dialog now shows, and answers, the newer request.
        QJsonObject fields = requestAuditFields(request);
        // Records which request the dialog showed before. It is read before session.incoming is
        // overwritten on the next line.
        fields.insert(QStringLiteral("replaces"), session.incoming->sessionId);
        session.incoming = request;
        audit->record(QStringLiteral("incoming_request_presented"), fields);
        Q_EMIT incomingRequestAvailable(request);
        return;
    }
    // A busy host refuses at the server without asking the user and without touching session
    // state.
    if (isBusy()) {
        refuseUnasked(request, busyReason);
        return;
    }
    session.incoming = request;
    session.answeringIncoming = false;
    // Only a fresh request changes the state. A replacing repeat keeps the WaitingForApproval set
    // by the first one.
    setState(SessionState::WaitingForApproval);
    audit->record(QStringLiteral("incoming_request_presented"), requestAuditFields(request));
    Q_EMIT incomingRequestAvailable(request);
}

// A server that still sends no keys is taken as before; a key that is sent
// must be the one the requester's ID derives from.
bool SessionController::checkRequesterKey(IncomingRequest &request, const QJsonObject &payload)
{
    // Stored on the request even when empty. onAcceptReply later passes it to knownKeys.remember
    // as received.
    request.requesterPublicKey = payload.value(protocol::member::viewerPublicKey).toString();
    if (request.requesterPublicKey.isEmpty())
        return true;
    // A key that does not belong to the claimed device id is refused at once, and the request
    // never reaches the user.
    if (!KnownPeerKeys::belongsTo(request.requesterPublicKey, request.requesterDeviceId)) {
        refuseUnasked(request, foreignKeyReason);
        return false;
    }
    // A key that differs from the one known for this device is still allowed. It is flagged on the
    // request and audited as peer_key_changed.
    request.keyChanged = knownKeys.check(request.requesterDeviceId, request.requesterPublicKey)
                         == KnownPeerKeys::Check::Changed;
    if (request.keyChanged)
        audit->record(QStringLiteral("peer_key_changed"),
                      {{QStringLiteral("peer_device_id"), request.requesterDeviceId},
                       {QStringLiteral("role"), QStringLiteral("viewer")},
                       {protocol::member::sessionId, request.sessionId}});
    return true;
}

// The request is audited as rejected immediately, and the POST result is only logged. The lambda
// captures the request by value and not this.
void SessionController::refuseUnasked(const IncomingRequest &request, const QString &reason)
{
    QJsonObject body = answerBody(request, deviceId());
    body.insert(protocol::member::reason, reason);
    QJsonObject fields = requestAuditFields(request);
    fields.insert(protocol::member::reason, reason);
    audit->record(QStringLiteral("incoming_request_rejected"), fields);
    api->signedPost(QStringLiteral("/api/sessions/reject"), body, [request](const ApiReply &reply) {
        if (!reply.succeeded)
            reply.logFailure(QStringLiteral("session"), QStringLiteral("Reject request POST failed."),
                             {{protocol::member::sessionId, request.sessionId}});
    });
}

// Guards against double or late answers. The id must match the request still shown, and no answer
// may be in flight; otherwise this logs and returns false.
bool SessionController::answersPendingRequest(const QString &requestSessionId) const
{
    if (session.incoming && !session.answeringIncoming && session.incoming->sessionId == requestSessionId)
        return true;
    ClientLog::warning(QStringLiteral("session"), QStringLiteral("Answer to a request that is no longer pending ignored."),
                       {{protocol::member::sessionId, requestSessionId}});
    return false;
}

// Setting answeringIncoming makes a second answer fail answersPendingRequest until the request is
// forgotten. The request is copied because session.incoming can be replaced or cleared before the
// reply arrives.
void SessionController::approveIncomingRequest(const QString &requestSessionId, const PermissionSet &permissions,
                                               qint32 approvalMinutes)
{
    if (!answersPendingRequest(requestSessionId))
        return;
    session.answeringIncoming = true;
    const IncomingRequest request = *session.incoming;
    QJsonObject body = answerBody(request, deviceId());
    body.insert(protocol::member::permissions, permissionsToJson(permissions));
    // Agreed before the answer goes out, so a key that does not work is refused, not accepted.
    std::shared_ptr<SessionSecurity> security;
    // For encrypted requests, agreeWithViewer gets the body so it can add its members before
    // sending. If it yields nothing, the pending request is dropped locally and no accept is
    // posted.
    if (request.encrypted() && !(security = agreeWithViewer(request, &body))) {
        forgetPendingRequest();
        setState(SessionState::Ready);
        return;
    }
    // The permissions, minutes and agreed security travel in the lambda. No session field changes
    // until the reply is handled.
    api->signedPost(QStringLiteral("/api/sessions/accept"), body,
                    [this, request, permissions, approvalMinutes, security](const ApiReply &reply) {
                        onAcceptReply(reply, request, permissions, approvalMinutes, security);
                    });
}

void SessionController::onAcceptReply(const ApiReply &reply, const IncomingRequest &request,
                                      const PermissionSet &permissions, qint32 approvalMinutes,
                                      std::shared_ptr<SessionSecurity> security)
{
    // The request may have been withdrawn or replaced while the POST was out. The reply counts
    // only if the same session id is still pending.
    const bool stillPending = session.incoming && session.incoming->sessionId == request.sessionId;
    if (stillPending)
        forgetPendingRequest();
    // A stale reply is handled as a failure even when the server accepted. The state returns to
    // Ready only when no session id is set and no other request is pending.
    if (!reply.succeeded || !stillPending) {
        reply.logFailure(QStringLiteral("session"), QStringLiteral("Failed to accept incoming request."),
                         {{protocol::member::sessionId, request.sessionId}}, LogLevel::Error);
        if (session.id.isEmpty() && !session.incoming) {
            setState(SessionState::Ready);
            announceStatus(QStringLiteral("Unable to accept request. Ask the other side to try again."));
        }
        return;
    }
    // Control input is enabled from the set the local user approved, not from what the viewer
    // requested.
    session.permissions = permissions;
    injector->setControlAllowed(permissions.controlInput);
    session.peerName = request.requesterName;
    session.id = request.sessionId;
    session.peerDeviceId = request.requesterDeviceId;
    session.hosting = true;
    session.inputBlockNoted = false;
    // Without an agreed security, the session is marked unencrypted instead of failing.
    if (security)
        session.security = std::move(*security);
    else
        session.unencrypted = true;
    setState(SessionState::Connected);
    audit->record(QStringLiteral("session_started"),
                  {{QStringLiteral("mode"), QStringLiteral("host")},
                   {QStringLiteral("requester"), request.requesterName},
                   {QStringLiteral("requester_device_id"), request.requesterDeviceId},
                   {QStringLiteral("approval_minutes"), approvalMinutes},
                   {protocol::member::sessionId, session.id},
                   {protocol::member::permissions, permissionsToJson(permissions)}});
    // Device and key are remembered here, only after the server confirmed the accept.
    presence->rememberDevice(request.requesterDeviceId, request.requesterName, true);
    knownKeys.remember(request.requesterDeviceId, request.requesterPublicKey);
    Q_EMIT hostSessionActivated(request.requesterName);
    // Starts the approval clock with the minutes the user chose. This happens after hosting and
    // the session id are set, which extendApproval and onApprovalExpired both check.
    host->startApproval(approvalMinutes);
    startScreenSharing();
    presence->refreshSessionHistory();
}

// Same guard and in-flight flag as approveIncomingRequest.
void SessionController::rejectIncomingRequest(const QString &requestSessionId)
{
    if (!answersPendingRequest(requestSessionId))
        return;
    session.answeringIncoming = true;
    const IncomingRequest request = *session.incoming;
    if (request.demonstration) {
        // Nobody asked: there is nobody at the server to tell.
        finishRejection(request);
        return;
    }
    QJsonObject body = answerBody(request, deviceId());
    body.insert(protocol::member::reason, QStringLiteral("Rejected by host user"));
    // Captures this, so finishRejection runs on the controller when the reply comes back.
    api->signedPost(QStringLiteral("/api/sessions/reject"), body, [this, request](const ApiReply &reply) {
        if (!reply.succeeded)
            reply.logFailure(QStringLiteral("session"), QStringLiteral("Reject request POST failed."),
                             {{protocol::member::sessionId, request.sessionId}});
        // Locally the request counts as rejected either way.
        finishRejection(request);
    });
}

// Audits every time, even when the request has since been replaced or withdrawn. Only after that
// does it check that the pending request still matches before clearing it.
void SessionController::finishRejection(const IncomingRequest &request)
{
    QJsonObject fields = requestAuditFields(request);
    fields.remove(QStringLiteral("requester_device"));
    audit->record(QStringLiteral("incoming_request_rejected"), fields);
    if (!session.incoming || session.incoming->sessionId != request.sessionId)
        return;
    forgetPendingRequest();
    // Returns to Ready only when no session is running and no outgoing target is set; otherwise
    // the current state stays.
    if (session.id.isEmpty() && session.outgoing.target.isEmpty())
        setState(SessionState::Ready);
}

// Both fields are cleared together, so the next request starts out unanswered.
void SessionController::forgetPendingRequest()
{
    session.incoming.reset();
    session.answeringIncoming = false;
}

void SessionController::onRequestWithdrawn(QString requestSessionId)
{
    // The request is copied before forgetPendingRequest clears it, because the audit fields come
    // from this copy.
    const IncomingRequest request = *session.incoming;
    forgetPendingRequest();
    QJsonObject fields = requestAuditFields(request);
    fields.remove(QStringLiteral("requester_device"));
    audit->record(QStringLiteral("incoming_request_withdrawn"), fields);
    Q_EMIT incomingRequestClosed(requestSessionId, withdrawnNotice);
    if (session.id.isEmpty() && session.outgoing.target.isEmpty())
        setState(SessionState::Ready);
    announceStatus(withdrawnNotice);
}

// Local-only request. Its demonstration flag makes rejectIncomingRequest skip the server, and
// isRepeatFromAskingViewer never replaces it. Unlike a fresh server request, it leaves the state
// unchanged.
void SessionController::simulateIncomingRequest()
{
    if (isBusy()) {
        ClientLog::info(QStringLiteral("session"), QStringLiteral("Demonstration request refused while busy."));
        return;
    }
    IncomingRequest demo;
    demo.sessionId = QStringLiteral("s_demo");
    demo.requesterDeviceId = QStringLiteral("482 913 775");
    demo.requesterName = QStringLiteral("Corvane Support");
    demo.requesterDevice = QStringLiteral("Windows Laptop");
    demo.region = QStringLiteral("India");
    demo.sessionType = QStringLiteral("Remote Control");
    demo.requestedPermissions = defaultRequestedPermissions();
    demo.demonstration = true;
    session.incoming = demo;
    session.answeringIncoming = false;
    QJsonObject fields = requestAuditFields(demo);
    // The fixed device id is left out of the audit, and demo=true stands in for the session id.
    fields.remove(QStringLiteral("requester_device_id"));
    audit->record(QStringLiteral("incoming_request_presented"), fields);
    Q_EMIT incomingRequestAvailable(demo);
}

} // namespace mirel::core
