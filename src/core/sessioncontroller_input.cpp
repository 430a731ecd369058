// Remote input: the viewer's events go out, the host injects them while
// control is granted and not paused.
#include "core/sessioncontroller.h"

#include "core/signalinglinkstate.h"
#include "protocol/wiremembers.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"

namespace mirel::core {

void SessionController::sendInputEvent(const input::InputEvent &event)
{
    if (session.hosting || session.id.isEmpty() || !link->isConnected() || !session.permissions.controlInput)
        return;
    sendSignaling(network::SignalingMessageType::InputEvent,
                  {{protocol::member::sessionId, session.id}, {QStringLiteral("event"), input::inputEventToJson(event)}});
}

void SessionController::onInputEvent(const QJsonObject &payload)
{
    const input::InputEvent event = input::inputEventFromJson(payload.value(QStringLiteral("event")).toObject());
    // Pointer moves go on to the injector, which applies its own permission.
    if (event.type != input::InputEventType::MouseMove && !session.permissions.controlInput)
        return;
    if (wouldOperateLocalWindow(event)) {
        // The remote hand never operates this program's own windows.
        if (!session.inputBlockNoted) {
            session.inputBlockNoted = true;
            ClientLog::warning(QStringLiteral("input"), QStringLiteral("Remote input aimed at a local Corvane window dropped."));
            Q_EMIT remoteInputBlocked();
        }
        return;
    }
    if (!injector->inject(event))
        ClientLog::warning(QStringLiteral("input"), QStringLiteral("Remote input inject failed."),
                           {{QStringLiteral("error"), injector->lastError()}});
}

bool SessionController::wouldOperateLocalWindow(const input::InputEvent &event) const
{
    // Releases always pass: a release without its press operates nothing,
    // and holding one back would leave a button or key stuck down.
    const bool acts = event.type == input::InputEventType::MouseWheel
                      || ((event.type == input::InputEventType::MouseButton || event.type == input::InputEventType::Key)
                          && event.pressed);
    return acts && localWindowGuard && localWindowGuard(event);
}

void SessionController::setLocalWindowGuard(LocalWindowGuard guard)
{
    localWindowGuard = std::move(guard);
}

void SessionController::setControlPaused(bool paused)
{
    session.permissions.controlInput = !paused;
    injector->setControlAllowed(!paused && session.permissions.controlInput);
    audit->record(paused ? QStringLiteral("control_paused") : QStringLiteral("control_resumed"));
    if (link->isConnected() && !session.id.isEmpty())
        sendSignaling(network::SignalingMessageType::PermissionUpdate,
                      {{protocol::member::sessionId, session.id},
                       {protocol::member::permissions, permissionsToJson(session.permissions)}});
}

void SessionController::onPermissionUpdate(const QJsonObject &payload)
{
    const PermissionSet received = permissionsFromJson(payload.value(protocol::member::permissions));
    if (session.hosting) {
        // Only the host's user grants control: an update from the viewer may
        // give it up, never take it.
        if (!received.controlInput) {
            session.permissions.controlInput = false;
            injector->setControlAllowed(false);
        }
        return;
    }
    session.permissions = received;
    Q_EMIT remoteControlPermissionChanged(session.permissions.controlInput);
}

} // namespace mirel::core
