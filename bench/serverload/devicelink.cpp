/*
 * Keeps one device's signaling WebSocket alive through a proof handshake. On connect it sends an
 * unsigned register_device. It answers the first challenge with a signed one carrying the nonce,
 * then pings; the pong marks the proof as handled. That first pong stops openDeadline, starts
 * heartbeats after a random delay and emits linked(). fail() reports only once and aborts the
 * socket, while the closing flag keeps an expected disconnect from counting as a failure.
 */
#include "devicelink.h"

#include "protocol/signalingkind.h"
#include "protocol/wiremembers.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace mirel::serverload {

namespace {

using Kind = protocol::SignalingMessageType;

} // namespace

DeviceLink::DeviceLink(const servertest::TestDevice &device, int heartbeatMs, QObject *parent)
    : QObject(parent), identity(device)
{
    heartbeatTimer.setInterval(heartbeatMs);
    openDeadline.setSingleShot(true);
    openDeadline.setInterval(openTimeoutMs);
    // The deadline runs from open() until onPong() proves the link; if it fires first, the link
    // fails and its socket is aborted.
    connect(&openDeadline, &QTimer::timeout, this, [this]() { fail(QStringLiteral("not proven in time")); });
    connect(&heartbeatTimer, &QTimer::timeout, this, &DeviceLink::sendHeartbeat);
    connect(&webSocket, &QWebSocket::connected, this, [this]() {
        // This first register_device carries no signature; the challenge it draws is answered in
        // onText().
        send(protocol::wireName(Kind::RegisterDevice), servertest::registerPayload(identity.publicId, identity));
    });
    connect(&webSocket, &QWebSocket::textMessageReceived, this, &DeviceLink::onText);
    connect(&webSocket, &QWebSocket::pong, this, &DeviceLink::onPong);
    connect(&webSocket, &QWebSocket::disconnected, this, &DeviceLink::onDisconnected);
}

void DeviceLink::open(const QUrl &signalingUrl)
{
    openDeadline.start();
    webSocket.open(signalingUrl);
}

void DeviceLink::close()
{
    closing = true;
    heartbeatTimer.stop();
    openDeadline.stop();
    if (webSocket.state() != QAbstractSocket::UnconnectedState)
        webSocket.close();
}

void DeviceLink::send(const QString &type, const QJsonObject &payload)
{
    const QJsonObject envelope{{protocol::member::type, type}, {protocol::member::payload, payload}};
    webSocket.sendTextMessage(QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)));
}

void DeviceLink::onText(const QString &text)
{
    // A frame that is not a JSON object gives an empty envelope, so its type is empty and it is
    // simply passed on through received().
    const QJsonObject envelope = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = envelope.value(protocol::member::type).toString();
    const QJsonObject payload = envelope.value(protocol::member::payload).toObject();
    // Only the first challenge gets a signed answer; any later one falls through and is emitted
    // like an ordinary message.
    if (type == protocol::wireName(Kind::AuthChallenge) && !answered) {
        const QString nonce = payload.value(protocol::member::nonce).toString();
        send(protocol::wireName(Kind::RegisterDevice),
             servertest::registerPayload(identity.publicId, identity, &identity, nonce));
        answered = true;
        // The server takes a link's frames in order and answers a ping once
        // it has handled everything before it: the pong says the proof was
        // checked, and a refused one would have closed the link first.
        webSocket.ping();
        return;
    }
    if (type == protocol::wireName(Kind::Error))
        ++errors;
    Q_EMIT received(type, payload);
}

void DeviceLink::onPong()
{
    // Only the first pong after the signed answer counts; pongs arriving after proof or after a
    // failure are ignored.
    if (!answered || proven || failure)
        return;
    proven = true;
    openDeadline.stop();
    const int interval = heartbeatTimer.interval();
    // bounded(interval) yields 0 to interval-1 ms, e.g. 0 to 24999 for 25 s, spreading the first
    // beats; the check skips starting if the link was dropped or closed meanwhile.
    QTimer::singleShot(QRandomGenerator::global()->bounded(interval), this, [this]() {
        if (isLinked() && !closing) {
            sendHeartbeat();
            heartbeatTimer.start();
        }
    });
    Q_EMIT linked();
}

void DeviceLink::onDisconnected()
{
    heartbeatTimer.stop();
    // A disconnect that follows close() is expected and is not reported as a failure.
    if (closing)
        return;
    // cutOff separates a drop after linking from a failure while opening; the run counts these
    // separately.
    if (proven)
        cutOff = true;
    fail(QStringLiteral("closed by the server: %1").arg(webSocket.closeReason()));
}

void DeviceLink::fail(const QString &why)
{
    // Only the first reason is reported; a later call, such as a disconnect after the deadline
    // fired, returns here.
    if (failure)
        return;
    failure = true;
    openDeadline.stop();
    heartbeatTimer.stop();
    webSocket.abort();
    Q_EMIT failed(why);
}

void DeviceLink::sendHeartbeat()
{
    send(protocol::wireName(Kind::Heartbeat), {{protocol::member::publicDeviceId, identity.publicId}});
    ++heartbeats;
}

} // namespace mirel::serverload
