#pragma once

#include "servertestkit.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

namespace mirel::servertest {

// A signaling link spoken by hand over a raw TCP socket: the test can stop
// reading and let the server's send buffer fill up, choose how a message is
// cut into frames, and send a frame header that claims more than follows.
class RawSignalingLink
{
public:
    // The server's control frames as they arrive, among the messages.
    static constexpr const char *pongType = "#pong";
    // payload {"code": N}; 0 when the connection dropped without a close frame
    static constexpr const char *closeType = "#close";

    bool open(quint16 port, const QString &deviceId);
    // A text message in frames of at most frameBytes (0: one frame).
    void sendText(const QByteArray &text, qsizetype frameBytes = 0);
    // The header of a text frame claiming claimedBytes, without the payload.
    void sendFrameHeader(quint64 claimedBytes);
    void sendPing();
    void abort() { socket.abort(); }
    // Signs the server's auth_challenge as device (read with the messages).
    bool prove(const TestDevice &device, int timeoutMs = 3000);

    // Stops taking data from the kernel: the TCP window closes.
    void pauseReading() { socket.setReadBufferSize(4096); }
    void resumeReading() { socket.setReadBufferSize(0); }

    // Reads until a message of one of the types arrived; returns all messages.
    QList<Envelope> readUntil(const QStringList &types, int timeoutMs);

private:
    void sendFrame(char opcode, bool fin, const QByteArray &payload);
    bool takeFrame(QList<Envelope> *messages);

    QTcpSocket socket;
    QByteArray buffer;
    QByteArray message;
};

// {"type": type, "payload": {"session_id": sessionId, "pad": "xx…"}} padded to
// exactly bytes; the server rewrites it to the same length.
QByteArray messageOfSize(const QString &type, const QString &sessionId, qsizetype bytes);

} // namespace mirel::servertest
