#pragma once

#include "network/signalingclient.h"

#include <QSignalSpy>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>

namespace mirel::testsupport {

// A signaling client and a real WebSocket server on a free loopback port,
// with spies on everything the client reports.
class SignalingLink {
public:
    SignalingLink();

    QUrl url() const;
    // Connects the client and waits until both ends are up.
    bool open(const QString &bearerToken = {});
    // The server's end of the last connection.
    QWebSocket &peer() const;
    // Text the server received from the client, in order.
    QStringList receivedByServer() const;

    QWebSocketServer server;
    network::SignalingClient client;
    QSignalSpy connectedSpy{&client, &network::SignalingChannel::connected};
    QSignalSpy disconnectedSpy{&client, &network::SignalingChannel::disconnected};
    QSignalSpy messageSpy{&client, &network::SignalingChannel::messageReceived};
    QSignalSpy errorSpy{&client, &network::SignalingChannel::errorOccurred};

private:
    std::unique_ptr<QWebSocket> serverEnd;
    std::unique_ptr<QSignalSpy> serverReceived;
};

} // namespace mirel::testsupport
