// The signaling link: coming up, dropping, errors and the dispatch of messages.
#include "core/sessioncontroller.h"

#include "core/valueorfallback.h"
#include "storage/clientlog.h"
#include "storage/deviceidentity.h"

namespace mirel::core {

using network::SignalingMessage;
using network::SignalingMessageType;

void SessionController::onSignalingConnected()
{
    signalingConnected = true;
    ClientLog::info(QStringLiteral("network"), QStringLiteral("Signaling connected."),
                    {{QStringLiteral("device_id"), deviceId()},
                     {QStringLiteral("url"), signalingUrl().toString()}});
    sendSignaling(SignalingMessageType::RegisterDevice,
                  {{QStringLiteral("public_device_id"), deviceId()},
                   {QStringLiteral("public_key"), identity->publicKeyBase64()}});
    if (currentState == SessionState::Disconnected)
        setState(SessionState::Ready);
    else
        announceStatus(statusText());
}

void SessionController::onSignalingDisconnected()
{
    // The failure of an attempt that never connected is not a drop.
    if (!signalingConnected)
        return;
    signalingConnected = false;
    ClientLog::warning(QStringLiteral("network"), QStringLiteral("Signaling disconnected."));
    announceStatus(QStringLiteral("Reconnecting to service..."));
    if (reconnectEnabled)
        reconnectTimer.start();
}

void SessionController::onSignalingError(const QString &errorText)
{
    ClientLog::warning(QStringLiteral("network"), QStringLiteral("Signaling error."),
                       {{QStringLiteral("error"), errorText}});
    announceStatus(QStringLiteral("Network issue: %1").arg(errorText));
}

void SessionController::onSignalingMessage(const SignalingMessage &message)
{
    switch (message.type) {
    case SignalingMessageType::Error:
        announceStatus(valueOrFallback(message.payload.value(QStringLiteral("message")),
                                       QStringLiteral("The signaling server reported an error.")));
        break;
    default:
        // Kinds this device does not act on are dropped without a trace.
        break;
    }
}

void SessionController::sendSignaling(SignalingMessageType type, const QJsonObject &payload)
{
    signaling->send(SignalingMessage{type, payload});
}

} // namespace mirel::core
