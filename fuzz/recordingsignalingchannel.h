#pragma once

#include "signalingchannel.h"

namespace mirel::fuzz {

// A signaling link without a socket: the harness hands it what the other
// side sends, it counts what the hub queues towards the other side, and it
// behaves as the WebSocket does where the hub can tell (frames before the
// message, a disconnection from within abort(), a later one after close()).
class RecordingSignalingChannel : public server::SignalingChannel
{
public:
    RecordingSignalingChannel(const QUrl &requestUrl, QObject *parent = nullptr);

    QUrl requestUrl() const override { return url; }
    QByteArray requestHeader(const QByteArray &) const override { return {}; }
    QString peerAddress() const override { return QStringLiteral("127.0.0.1"); }
    void limitIncoming(qint64 messageBytes) override { incomingLimit = messageBytes; }
    void sendText(const QByteArray &utf8) override;
    qint64 queuedBytes() const override { return queued + backlog; }
    void ping() override {}
    void close(QWebSocketProtocol::CloseCode code, const QString &reason) override;
    void abort() override;
    QWebSocketProtocol::CloseCode closeCode() const override { return closedWith; }

    // A text message from the other side in frames of at most frameChars
    // characters (0: one frame).
    void receiveText(const QString &text, qsizetype frameChars);
    void receiveBinary(const QByteArray &bytes);
    // The other side goes away (also how a close completes).
    void drop();
    // The other side reads everything queued, or stops reading with backlog bytes still unread.
    void drain() { queued = 0; }
    void setBacklog(qint64 bytes) { backlog = bytes; }

    bool isGone() const { return gone; }
    QByteArray lastSent() const { return lastSentText; }

private:
    QUrl url;
    qint64 incomingLimit = 0;
    qint64 queued = 0;
    qint64 backlog = 0;
    bool closing = false; // close() was called; the disconnection follows
    bool gone = false;    // disconnected() was emitted
    QWebSocketProtocol::CloseCode closedWith = QWebSocketProtocol::CloseCodeNormal;
    QByteArray lastSentText;
};

} // namespace mirel::fuzz
