#pragma once

#include "network/signalingmessage.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace mirel::network {

// The device's real-time channel to the server.
class ISignalingClient {
public:
    virtual ~ISignalingClient() = default;
    virtual void connectToServer(const QUrl &url, const QString &bearerToken) = 0;
    virtual void disconnectFromServer() = 0;
    virtual void send(const SignalingMessage &message) = 0;
    virtual bool isConnected() const = 0;
    virtual qint64 pendingBytes() const = 0;
};

} // namespace mirel::network

Q_DECLARE_INTERFACE(mirel::network::ISignalingClient, "ISignalingClient")

namespace mirel::network {

// What the session controller holds: the interface plus the four
// notifications every implementation reports. Tests may hand the controller
// another implementation.
class SignalingChannel : public QObject, public ISignalingClient {
    Q_OBJECT
    Q_INTERFACES(mirel::network::ISignalingClient)
public:
    using QObject::QObject;

Q_SIGNALS:
    void connected();
    void disconnected();
    void messageReceived(const mirel::network::SignalingMessage &message);
    void errorOccurred(const QString &errorText);
};

} // namespace mirel::network

