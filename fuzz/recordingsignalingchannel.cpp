#include "recordingsignalingchannel.h"

namespace mirel::fuzz {

RecordingSignalingChannel::RecordingSignalingChannel(const QUrl &requestUrl, QObject *parent)
    : server::SignalingChannel(parent), m_requestUrl(requestUrl)
{
}

void RecordingSignalingChannel::sendText(const QByteArray &utf8)
{
    if (m_gone)
        return;
    m_queued += utf8.size();
    m_lastSent = utf8;
}

void RecordingSignalingChannel::close(QWebSocketProtocol::CloseCode code, const QString &)
{
    if (m_closing || m_gone)
        return;
    m_closing = true;
    m_closeCode = code;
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
    if (m_gone)
        return;
    m_gone = true;
    m_queued = m_backlog = 0;
    Q_EMIT disconnected();
}

void RecordingSignalingChannel::receiveText(const QString &text, qsizetype frameChars)
{
    if (m_gone)
        return;
    // As the WebSocket does: a frame far larger than the limit is refused
    // from its header, before the hub sees it (characters stand in for bytes).
    const qsizetype step = frameChars > 0 ? frameChars : qMax<qsizetype>(1, text.size());
    for (qsizetype offset = 0; offset == 0 || offset < text.size(); offset += step) {
        const QString frame = text.mid(offset, step);
        if (frame.size() > 2 * m_incomingLimit) {
            m_closeCode = QWebSocketProtocol::CloseCodeTooMuchData;
            drop();
            return;
        }
        Q_EMIT textFrameReceived(frame, offset + step >= text.size());
        if (m_gone)
            return;
    }
    Q_EMIT textMessageReceived(text);
}

void RecordingSignalingChannel::receiveBinary(const QByteArray &bytes)
{
    if (m_gone)
        return;
    Q_EMIT binaryFrameReceived(bytes, true);
    if (!m_gone)
        Q_EMIT binaryMessageReceived();
}

} // namespace mirel::fuzz
