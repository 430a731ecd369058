// Screen sharing: the host captures, compares and sends its screen; the
// viewer composes what arrives; the viewer's quality choice sets the pace.
#include "core/sessioncontroller.h"

#include "core/signalinglinkstate.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"

namespace mirel::core {

namespace {

// Capture ticks are skipped while more than this waits in the socket, so a
// slow link drops frames at the source instead of queueing them.
constexpr qint64 maxPendingSignalingBytes = 1048576;

} // namespace

QString SessionController::appliedQualityMode() const
{
    return host->qualityMode();
}

void SessionController::setQualityMode(const QString &mode)
{
    viewer.setPreferredQualityMode(mode);
    audit->record(QStringLiteral("quality_mode_changed"), {{QStringLiteral("mode"), viewer.preferredQualityMode()}});
    if (session.hosting)
        host->applyQualityMode(viewer.preferredQualityMode());
    else
        sendQualityModeUpdate();
}

void SessionController::sendQualityModeUpdate()
{
    if (session.hosting || session.id.isEmpty() || !link->isConnected())
        return;
    sendSignaling(network::SignalingMessageType::QualityModeUpdate, viewer.qualityUpdatePayload(session.id));
}

void SessionController::startScreenSharing()
{
    if (!session.hosting || session.id.isEmpty())
        return;
    if (!capturer->initialize()) {
        announceStatus(QStringLiteral("Screen capture failed to initialize."));
        ClientLog::error(QStringLiteral("capture"), QStringLiteral("DXGI capture initialization failed."),
                         {{QStringLiteral("error"), capturer->lastError()}});
        return;
    }
    host->startCapture();
}

void SessionController::captureTick()
{
    if (!session.hosting || session.id.isEmpty() || !link->isConnected())
        return;
    if (signaling->pendingBytes() > maxPendingSignalingBytes)
        return;
    std::optional<capture::CapturedFrame> frame = capturer->captureFrame();
    if (!frame || frame->isEmpty())
        return;
    sendEncoded(host->encode(std::move(*frame), session.id));
}

void SessionController::sendScreenFrame(const QImage &image)
{
    if (!session.hosting || session.id.isEmpty() || !link->isConnected() || image.isNull())
        return;
    sendEncoded(host->encode(image, session.id));
}

void SessionController::sendEncoded(const EncodedFrame &frame)
{
    switch (frame.outcome) {
    case EncodedFrame::Outcome::Unchanged:
        break;
    case EncodedFrame::Outcome::EncodeFailed:
        ClientLog::warning(QStringLiteral("capture"), QStringLiteral("Unable to encode frame for transport."));
        break;
    case EncodedFrame::Outcome::Ready:
        sendSignaling(network::SignalingMessageType::ScreenFrame, frame.payload, frame.picture);
        break;
    }
}

void SessionController::onScreenFrame(const network::SignalingMessage &message)
{
    // A sealed frame's picture came beside its payload, a plain one's inside.
    const bool applied = message.attachment.isEmpty() ? viewer.applyFrame(message.payload)
                                                      : viewer.applyFrame(message.payload, message.attachment);
    // Frames that cannot be shown are dropped without a word.
    if (applied)
        Q_EMIT remoteFrameUpdated(viewer.image());
}

} // namespace mirel::core
