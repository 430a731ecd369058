/*
 * Wraps one QWebSocket that carries text JSON envelopes to the server. The socket's connect and
 * disconnect signals are forwarded straight to the channel's own signals, incoming text goes
 * through parseSignalingMessage, and socket errors and unparseable messages both surface as
 * errorOccurred. Outgoing messages are serialized and written only while the socket is connected.
 */
#include "network/signalingclient.h"

#include "storage/clientlog.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

namespace mirel::network {

SignalingClient::SignalingClient(QObject *parent)
    : SignalingChannel(parent), socket(QString(), QWebSocketProtocol::Version13)
{
    // Frame and message limits share one cap, so neither one huge frame nor many frames adding up
    // past it get buffered.
    socket.setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);
    socket.setMaxAllowedIncomingFrameSize(maxIncomingMessageBytes);

    connect(&socket, &QWebSocket::connected, this, &SignalingChannel::connected);
    connect(&socket, &QWebSocket::disconnected, this, &SignalingChannel::disconnected);
    connect(&socket, &QWebSocket::textMessageReceived, this, &SignalingClient::handleTextMessage);
    // qOverload picks the SocketError overload of the signal; the text emitted comes from the
    // socket, not from the code.
    connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { Q_EMIT errorOccurred(socket.errorString()); });
}

void SignalingClient::connectToServer(const QUrl &url, const QString &bearerToken)
{
    QNetworkRequest request(url);
    // With an empty token no Authorization header is sent at all.
    if (!bearerToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearerToken.toUtf8());
    // Authorities added for a self-hosted server since this socket was made.
    socket.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    socket.open(request);
    ClientLog::info(QStringLiteral("network"), QStringLiteral("Connecting signaling websocket."),
                    {{QStringLiteral("url"), url.toString()}});
}

void SignalingClient::disconnectFromServer()
{
    socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void SignalingClient::send(const SignalingMessage &message)
{
    // A message sent while not connected is dropped, not queued, and the caller learns of it only
    // through errorOccurred.
    if (!isConnected()) {
        Q_EMIT errorOccurred(QStringLiteral("Signaling socket is not connected."));
        return;
    }
    socket.sendTextMessage(QString::fromUtf8(serializeSignalingMessage(message)));
}

bool SignalingClient::isConnected() const
{
    return socket.state() == QAbstractSocket::ConnectedState;
}

qint64 SignalingClient::pendingBytes() const
{
    return socket.bytesToWrite();
}

void SignalingClient::handleTextMessage(const QString &text)
{
    const std::optional<SignalingMessage> message = parseSignalingMessage(text.toUtf8());
    if (!message) {
        Q_EMIT errorOccurred(QStringLiteral("Received invalid signaling message."));
        return;
    }
    Q_EMIT messageReceived(*message);
}

} // namespace mirel::network
