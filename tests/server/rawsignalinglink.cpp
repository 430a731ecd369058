#include "rawsignalinglink.h"

#include "protocol/devicesignature.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QtEndian>

namespace mirel::servertest {

using mirel::protocol::DeviceSignature;

bool RawSignalingLink::open(quint16 port, const QString &deviceId)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET /ws/signaling?device_id=" + QUrl::toPercentEncoding(deviceId)
                   + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QDeadlineTimer deadline(5000);
    while (!buffer.contains("\r\n\r\n") && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        buffer += socket.readAll();
    }
    if (!buffer.startsWith("HTTP/1.1 101"))
        return false;
    buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
    return true;
}

void RawSignalingLink::sendText(const QByteArray &text, qsizetype frameBytes)
{
    const qsizetype step = frameBytes > 0 ? frameBytes : qMax<qsizetype>(1, text.size());
    for (qsizetype offset = 0; offset == 0 || offset < text.size(); offset += step)
        sendFrame(offset == 0 ? 0x1 : 0x0, offset + step >= text.size(), text.mid(offset, step));
    socket.flush();
}

void RawSignalingLink::sendFrameHeader(quint64 claimedBytes)
{
    QByteArray header(1, char(0x81));
    header.append(char(0x80 | 127));
    char length[8];
    qToBigEndian<quint64>(claimedBytes, length);
    header.append(length, 8).append("\x12\x34\x56\x78", 4);
    socket.write(header);
    socket.flush();
}

void RawSignalingLink::sendPing()
{
    sendFrame(0x9, true, QByteArray());
    socket.flush();
}

void RawSignalingLink::sendFrame(char opcode, bool fin, const QByteArray &payload)
{
    QByteArray frame(1, char((fin ? 0x80 : 0x00) | opcode));
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else if (payload.size() <= 0xffff) {
        frame.append(char(0x80 | 126));
        char length[2];
        qToBigEndian<quint16>(quint16(payload.size()), length);
        frame.append(length, 2);
    } else {
        frame.append(char(0x80 | 127));
        char length[8];
        qToBigEndian<quint64>(quint64(payload.size()), length);
        frame.append(length, 8);
    }
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame[start + i] = char(payload.at(i) ^ mask[i % 4]);
    socket.write(frame);
}

bool RawSignalingLink::prove(const TestDevice &device, int timeoutMs)
{
    const QList<Envelope> challenge = readUntil({QStringLiteral("auth_challenge")}, timeoutMs);
    if (challenge.isEmpty() || challenge.last().type != QLatin1String("auth_challenge"))
        return false;
    const QString nonce = challenge.last().payload.value(QStringLiteral("nonce")).toString();
    const QJsonObject payload{{QStringLiteral("public_device_id"), device.publicId},
                              {QStringLiteral("public_key"), device.publicKeyBase64()},
                              {QStringLiteral("signature"),
                               device.sign(DeviceSignature::signalingChallengeText(device.publicId, nonce))}};
    sendText(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("register_device")},
                                       {QStringLiteral("payload"), payload}})
                 .toJson(QJsonDocument::Compact));
    return true;
}

QList<Envelope> RawSignalingLink::readUntil(const QStringList &types, int timeoutMs)
{
    QList<Envelope> messages;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(50);
            buffer += socket.readAll();
        }
        while (takeFrame(&messages)) {
            if (!messages.isEmpty() && types.contains(messages.last().type))
                return messages;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            // Dropped without a close frame (a reset can discard it).
            messages.append({QString::fromLatin1(closeType), {{QStringLiteral("code"), 0}}});
            return messages;
        }
    }
    return messages;
}

// Takes one whole frame from the buffer, if there is one; a message's last
// frame adds it to messages, and control frames become pseudo-messages.
bool RawSignalingLink::takeFrame(QList<Envelope> *messages)
{
    if (buffer.size() < 2)
        return false;
    const auto *b = reinterpret_cast<const uchar *>(buffer.constData());
    qint64 length = b[1] & 0x7f;
    qsizetype offset = 2;
    if (length == 126) {
        if (buffer.size() < 4)
            return false;
        length = qFromBigEndian<quint16>(b + 2);
        offset = 4;
    } else if (length == 127) {
        if (buffer.size() < 10)
            return false;
        length = qint64(qFromBigEndian<quint64>(b + 2));
        offset = 10;
    }
    if (buffer.size() < offset + length)
        return false;
    const int opcode = b[0] & 0x0f;
    const bool fin = b[0] & 0x80;
    const QByteArray payload = buffer.mid(offset, length);
    buffer.remove(0, offset + length);
    if (opcode == 0xA) {
        messages->append({QString::fromLatin1(pongType), {}});
    } else if (opcode == 0x8) {
        const int code = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 0;
        messages->append({QString::fromLatin1(closeType), {{QStringLiteral("code"), code}}});
    } else if (opcode == 0x0 || opcode == 0x1) {
        message += payload;
        if (fin) {
            const QJsonObject object = QJsonDocument::fromJson(message).object();
            messages->append({object.value(QStringLiteral("type")).toString(),
                              object.value(QStringLiteral("payload")).toObject()});
            message.clear();
        }
    }
    return true;
}

QByteArray messageOfSize(const QString &type, const QString &sessionId, qsizetype bytes)
{
    const QByteArray head = "{\"type\":\"" + type.toUtf8() + "\",\"payload\":{\"session_id\":\"" + sessionId.toUtf8()
                            + "\",\"pad\":\"";
    const QByteArray tail = "\"}}";
    return head + QByteArray(qMax<qsizetype>(0, bytes - head.size() - tail.size()), 'x') + tail;
}

} // namespace mirel::servertest
