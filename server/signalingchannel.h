#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>

namespace mirel::server {

// One device's signaling link as the hub sees it: what arrives on it and what
// the hub may do with it. The server's links are WebSockets; the hub can be
// driven through a stand-in without any socket. disconnected() may be
// emitted from within close() or abort() as well as later.
class SignalingChannel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The URL and headers the other side opened the link with.
    virtual QUrl requestUrl() const = 0;
    virtual QByteArray requestHeader(const QByteArray &name) const = 0;
    virtual QString peerAddress() const = 0;
    // The largest message the hub takes from now on; the transport may refuse
    // a frame that claims more (with some room) before reading it.
    virtual void limitIncoming(qint64 messageBytes) = 0;
    virtual void sendText(const QByteArray &utf8) = 0;
    // What was handed to sendText and has not left this process yet.
    virtual qint64 queuedBytes() const = 0;
    virtual void ping() = 0;
    virtual void close(QWebSocketProtocol::CloseCode code, const QString &reason) = 0;
    // Drops the link at once, together with whatever is still queued on it.
    virtual void abort() = 0;
    virtual QWebSocketProtocol::CloseCode closeCode() const = 0;

Q_SIGNALS:
    void textFrameReceived(const QString &frame, bool isLastFrame);
    void binaryFrameReceived(const QByteArray &frame, bool isLastFrame);
    void textMessageReceived(const QString &text);
    void binaryMessageReceived();
    void pongReceived();
    void disconnected();
};

} // namespace mirel::server
