#include "websocketchannel.h"

#include <QNetworkRequest>
#include <QWebSocket>

namespace mirel::server {

WebSocketChannel::WebSocketChannel(std::unique_ptr<QWebSocket> socket, QObject *parent)
    : SignalingChannel(parent), m_socket(socket.release())
{
    m_socket->setParent(this);
    connect(m_socket, &QWebSocket::textFrameReceived, this, &SignalingChannel::textFrameReceived);
    connect(m_socket, &QWebSocket::binaryFrameReceived, this, &SignalingChannel::binaryFrameReceived);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &SignalingChannel::textMessageReceived);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &SignalingChannel::binaryMessageReceived);
    connect(m_socket, &QWebSocket::pong, this, &SignalingChannel::pongReceived);
    connect(m_socket, &QWebSocket::disconnected, this, &SignalingChannel::disconnected);
}

QUrl WebSocketChannel::requestUrl() const
{
    return m_socket->requestUrl();
}

QByteArray WebSocketChannel::requestHeader(const QByteArray &name) const
{
    return m_socket->request().rawHeader(name);
}

QString WebSocketChannel::peerAddress() const
{
    return m_socket->peerAddress().toString();
}

void WebSocketChannel::limitIncoming(qint64 messageBytes)
{
    // Room above the limit (as much again, at most 1 MiB) so that the hub
    // sees a message a little too large and closes with "policy violation";
    // Qt refuses a frame claiming more from its header, before reading it.
    const auto transportLimit = quint64(messageBytes + qMin<qint64>(messageBytes, 1024 * 1024));
    m_socket->setMaxAllowedIncomingFrameSize(transportLimit);
    m_socket->setMaxAllowedIncomingMessageSize(transportLimit);
}

void WebSocketChannel::sendText(const QByteArray &utf8)
{
    m_socket->sendTextMessage(QString::fromUtf8(utf8));
}

qint64 WebSocketChannel::queuedBytes() const
{
    return m_socket->bytesToWrite();
}

void WebSocketChannel::ping()
{
    m_socket->ping();
}

void WebSocketChannel::close(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    m_socket->close(code, reason);
}

void WebSocketChannel::abort()
{
    m_socket->abort();
}

QWebSocketProtocol::CloseCode WebSocketChannel::closeCode() const
{
    return m_socket->closeCode();
}

} // namespace mirel::server
