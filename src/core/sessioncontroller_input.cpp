// Remote input: the viewer's events go out, the host injects them while
// control is granted and not paused.
#include "core/sessioncontroller.h"

#include "storage/auditlog.h"
#include "storage/clientlog.h"

namespace mirel::core {

void SessionController::sendInputEvent(const input::InputEvent &event)
{
    if (hosting || sessionId.isEmpty() || !signalingConnected || !sessionPermissions.controlInput)
        return;
    sendSignaling(network::SignalingMessageType::InputEvent,
                  {{QStringLiteral("session_id"), sessionId}, {QStringLiteral("event"), input::inputEventToJson(event)}});
}

void SessionController::onInputEvent(const QJsonObject &payload)
{
    const input::InputEvent event = input::inputEventFromJson(payload.value(QStringLiteral("event")).toObject());
    // Pointer moves go on to the injector, which applies its own permission.
    if (event.type != input::InputEventType::MouseMove && !sessionPermissions.controlInput)
        return;
    if (!injector->inject(event))
        ClientLog::warning(QStringLiteral("input"), QStringLiteral("Remote input inject failed."),
                           {{QStringLiteral("error"), injector->lastError()}});
}

void SessionController::setControlPaused(bool paused)
{
    sessionPermissions.controlInput = !paused;
    injector->setControlAllowed(!paused && sessionPermissions.controlInput);
    audit->record(paused ? QStringLiteral("control_paused") : QStringLiteral("control_resumed"));
    if (signalingConnected && !sessionId.isEmpty())
        sendSignaling(network::SignalingMessageType::PermissionUpdate,
                      {{QStringLiteral("session_id"), sessionId},
                       {QStringLiteral("permissions"), permissionsToJson(sessionPermissions)}});
}

void SessionController::onPermissionUpdate(const QJsonObject &payload)
{
    const PermissionSet received = permissionsFromJson(payload.value(QStringLiteral("permissions")));
    if (hosting) {
        // Only the host's user grants control: an update from the viewer may
        // give it up, never take it.
        if (!received.controlInput) {
            sessionPermissions.controlInput = false;
            injector->setControlAllowed(false);
        }
        return;
    }
    sessionPermissions = received;
    Q_EMIT remoteControlPermissionChanged(sessionPermissions.controlInput);
}

} // namespace mirel::core
