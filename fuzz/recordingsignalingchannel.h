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

    QUrl requestUrl() const override { return m_requestUrl; }
    QByteArray requestHeader(const QByteArray &) const override { return {}; }
    QString peerAddress() const override { return QStringLiteral("127.0.0.1"); }
    void limitIncoming(qint64 messageBytes) override { m_incomingLimit = messageBytes; }
    void sendText(const QByteArray &utf8) override;
    qint64 queuedBytes() const override { return m_queued + m_backlog; }
    void ping() override {}
    void close(QWebSocketProtocol::CloseCode code, const QString &reason) override;
    void abort() override;
    QWebSocketProtocol::CloseCode closeCode() const override { return m_closeCode; }

    // A text message from the other side in frames of at most frameChars
    // characters (0: one frame).
    void receiveText(const QString &text, qsizetype frameChars);
    void receiveBinary(const QByteArray &bytes);
    // The other side goes away (also how a close completes).
    void drop();
    // The other side reads everything queued, or stops reading with backlog bytes still unread.
    void drain() { m_queued = 0; }
    void setBacklog(qint64 bytes) { m_backlog = bytes; }

    bool isGone() const { return m_gone; }
    QByteArray lastSent() const { return m_lastSent; }

private:
    QUrl m_requestUrl;
    qint64 m_incomingLimit = 0;
    qint64 m_queued = 0;
    qint64 m_backlog = 0;
    bool m_closing = false; // close() was called; the disconnection follows
    bool m_gone = false;    // disconnected() was emitted
    QWebSocketProtocol::CloseCode m_closeCode = QWebSocketProtocol::CloseCodeNormal;
    QByteArray m_lastSent;
};

} // namespace mirel::fuzz
