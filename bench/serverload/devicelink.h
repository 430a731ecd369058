#pragma once

#include "servertestkit.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace mirel::serverload {

// One device's signaling link as the client keeps it: an unsigned
// register_device at once, the signed one on the server's challenge, linked
// once the server has handled that, then a heartbeat at a fixed interval (first at a random phase, so a thousand links
// do not beat together). Every message received is parsed once and passed on.
class DeviceLink : public QObject
{
    Q_OBJECT

public:
    static constexpr int openTimeoutMs = 10000;

    DeviceLink(const servertest::TestDevice &device, int heartbeatMs, QObject *parent = nullptr);

    // Starts opening; linked() or failed() follows within openTimeoutMs.
    void open(const QUrl &signalingUrl);
    void close();

    bool isLinked() const { return proven && webSocket.state() == QAbstractSocket::ConnectedState; }
    bool hasFailed() const { return failure; }
    bool isClosed() const { return webSocket.state() == QAbstractSocket::UnconnectedState; }
    const servertest::TestDevice &device() const { return identity; }

    void send(const QString &type, const QJsonObject &payload);
    void sendText(const QString &text) { webSocket.sendTextMessage(text); }

    int heartbeatsSent() const { return heartbeats; }
    int errorsReceived() const { return errors; }
    // Closed by the server (or the network) after it was linked.
    bool wasCutOff() const { return cutOff; }

Q_SIGNALS:
    void linked();
    void failed(const QString &why);
    void received(const QString &type, const QJsonObject &payload);

private:
    void onText(const QString &text);
    void onPong();
    void onDisconnected();
    void fail(const QString &why);
    void sendHeartbeat();

    servertest::TestDevice identity;
    QWebSocket webSocket;
    QTimer heartbeatTimer;
    QTimer openDeadline;
    bool answered = false; // the signed register_device is sent
    bool proven = false;   // and the server has handled it
    bool failure = false;
    bool closing = false;
    bool cutOff = false;
    int heartbeats = 0;
    int errors = 0;
};

} // namespace mirel::serverload
