/*
 * Declares the WebSocket form of the signaling channel, whose overrides all delegate to one owned
 * QWebSocket.
 */
#pragma once

#include "signalingchannel.h"

#include <memory>

// A forward declaration is enough because only a pointer is held.
class QWebSocket;

namespace mirel::server {

// A signaling link over an upgraded WebSocket of the HTTP server.
class WebSocketChannel : public SignalingChannel
{
    Q_OBJECT

public:
    explicit WebSocketChannel(std::unique_ptr<QWebSocket> socket, QObject *parent = nullptr);

    QUrl requestUrl() const override;
    QByteArray requestHeader(const QByteArray &name) const override;
    QString peerAddress() const override;
    void limitIncoming(qint64 messageBytes) override;
    void sendText(const QByteArray &utf8) override;
    qint64 queuedBytes() const override;
    void ping() override;
    void close(QWebSocketProtocol::CloseCode code, const QString &reason) override;
    void abort() override;
    QWebSocketProtocol::CloseCode closeCode() const override;

private:
    // Set once in the constructor and owned through the Qt parent link, so the channel never
    // deletes it by hand.
    QWebSocket *webSocket; // child
};

} // namespace mirel::server
