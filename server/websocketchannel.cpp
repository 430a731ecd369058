/*
 * Adapts a QWebSocket to the SignalingChannel interface. The constructor takes over the socket and
 * forwards its frame, message, pong and disconnect signals as the channel's own signals. Each
 * method then passes straight through to that socket.
 */
#include "websocketchannel.h"

#include <QNetworkRequest>
#include <QWebSocket>

namespace mirel::server {

WebSocketChannel::WebSocketChannel(std::unique_ptr<QWebSocket> socket, QObject *parent)
    : SignalingChannel(parent), webSocket(socket.release())
{
    // Parenting the released socket to the channel makes Qt delete it along with the channel, so
    // the ownership taken from the unique_ptr is not lost.
    webSocket->setParent(this);
    connect(webSocket, &QWebSocket::textFrameReceived, this, &SignalingChannel::textFrameReceived);
    connect(webSocket, &QWebSocket::binaryFrameReceived, this, &SignalingChannel::binaryFrameReceived);
    connect(webSocket, &QWebSocket::textMessageReceived, this, &SignalingChannel::textMessageReceived);
    connect(webSocket, &QWebSocket::binaryMessageReceived, this, &SignalingChannel::binaryMessageReceived);
    connect(webSocket, &QWebSocket::pong, this, &SignalingChannel::pongReceived);
    connect(webSocket, &QWebSocket::disconnected, this, &SignalingChannel::disconnected);
}

QUrl WebSocketChannel::requestUrl() const
{
    return webSocket->requestUrl();
}

QByteArray WebSocketChannel::requestHeader(const QByteArray &name) const
{
    return webSocket->request().rawHeader(name);
}

QString WebSocketChannel::peerAddress() const
{
    return webSocket->peerAddress().toString();
}

void WebSocketChannel::limitIncoming(qint64 messageBytes)
{
    // Room above the limit (as much again, at most 1 MiB) so that the hub
    // sees a message a little too large and closes with "policy violation";
    // Qt refuses a frame claiming more from its header, before reading it.
    const auto transportLimit = quint64(messageBytes + qMin<qint64>(messageBytes, 1024 * 1024));
    // For example, a 64 KiB message limit gives 131,072 bytes here, and a 4 MiB limit gives 5 MiB;
    // the same value caps both frames and whole messages.
    webSocket->setMaxAllowedIncomingFrameSize(transportLimit);
    webSocket->setMaxAllowedIncomingMessageSize(transportLimit);
}

void WebSocketChannel::sendText(const QByteArray &utf8)
{
    // The bytes are decoded as UTF-8 and sent as one text message.
    webSocket->sendTextMessage(QString::fromUtf8(utf8));
}

qint64 WebSocketChannel::queuedBytes() const
{
    return webSocket->bytesToWrite();
}

void WebSocketChannel::ping()
{
    webSocket->ping();
}

void WebSocketChannel::close(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    webSocket->close(code, reason);
}

void WebSocketChannel::abort()
{
    webSocket->abort();
}

QWebSocketProtocol::CloseCode WebSocketChannel::closeCode() const
{
    return webSocket->closeCode();
}

} // namespace mirel::server
