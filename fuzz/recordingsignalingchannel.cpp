#include "recordingsignalingchannel.h"

namespace mirel::fuzz {

RecordingSignalingChannel::RecordingSignalingChannel(const QUrl &requestUrl, QObject *parent)
    : server::SignalingChannel(parent), url(requestUrl)
{
}

void RecordingSignalingChannel::sendText(const QByteArray &utf8)
{
    if (gone)
        return;
    queued += utf8.size();
    lastSentText = utf8;
}

void RecordingSignalingChannel::close(QWebSocketProtocol::CloseCode code, const QString &)
{
    if (closing || gone)
        return;
    closing = true;
    closedWith = code;
    // The other side answers the close later, from the event loop; what it
    // sent before still arrives.
    QMetaObject::invokeMethod(this, [this]() { drop(); }, Qt::QueuedConnection);
}

void RecordingSignalingChannel::abort()
{
    drop();
}

void RecordingSignalingChannel::drop()
{
    if (gone)
        return;
    gone = true;
    queued = backlog = 0;
    Q_EMIT disconnected();
}

void RecordingSignalingChannel::receiveText(const QString &text, qsizetype frameChars)
{
    if (gone)
        return;
    // As the WebSocket does: a frame far larger than the limit is refused
    // from its header, before the hub sees it (characters stand in for bytes).
    const qsizetype step = frameChars > 0 ? frameChars : qMax<qsizetype>(1, text.size());
    for (qsizetype offset = 0; offset == 0 || offset < text.size(); offset += step) {
        const QString frame = text.mid(offset, step);
        if (frame.size() > 2 * incomingLimit) {
            closedWith = QWebSocketProtocol::CloseCodeTooMuchData;
            drop();
            return;
        }
        Q_EMIT textFrameReceived(frame, offset + step >= text.size());
        if (gone)
            return;
    }
    Q_EMIT textMessageReceived(text);
}

void RecordingSignalingChannel::receiveBinary(const QByteArray &bytes)
{
    if (gone)
        return;
    Q_EMIT binaryFrameReceived(bytes, true);
    if (!gone)
        Q_EMIT binaryMessageReceived();
}

} // namespace mirel::fuzz
