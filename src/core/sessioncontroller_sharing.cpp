// Screen sharing: the host captures, compares and sends its screen; the
// viewer composes what arrives; the viewer's quality choice sets the pace.
#include "core/sessioncontroller.h"

#include "capture/jpegcodec.h"
#include "core/framedecision.h"
#include "core/qualitymode.h"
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
    return activeQualityMode;
}

void SessionController::setQualityMode(const QString &mode)
{
    preferredQualityMode = normalizeQualityMode(mode);
    audit->record(QStringLiteral("quality_mode_changed"), {{QStringLiteral("mode"), preferredQualityMode}});
    if (hosting)
        applyQualityMode(preferredQualityMode);
    else
        sendQualityModeUpdate();
}

void SessionController::applyQualityMode(const QString &mode)
{
    activeQualityMode = normalizeQualityMode(mode);
    const QualitySettings settings = qualitySettings(activeQualityMode);
    maxFrameWidth = settings.maxFrameWidth;
    jpegQuality = settings.jpegQuality;
    captureTimer.setInterval(settings.captureIntervalMs);
}

void SessionController::sendQualityModeUpdate()
{
    if (hosting || sessionId.isEmpty() || !signalingConnected)
        return;
    sendSignaling(network::SignalingMessageType::QualityModeUpdate,
                  {{QStringLiteral("session_id"), sessionId}, {QStringLiteral("quality_mode"), preferredQualityMode}});
}

void SessionController::startScreenSharing()
{
    if (!hosting || sessionId.isEmpty())
        return;
    if (!capturer->initialize()) {
        announceStatus(QStringLiteral("Screen capture failed to initialize."));
        ClientLog::error(QStringLiteral("capture"), QStringLiteral("DXGI capture initialization failed."),
                         {{QStringLiteral("error"), capturer->lastError()}});
        return;
    }
    if (!captureTimer.isActive())
        captureTimer.start();
}

void SessionController::captureTick()
{
    if (!hosting || sessionId.isEmpty() || !signalingConnected)
        return;
    if (signaling->pendingBytes() > maxPendingSignalingBytes)
        return;
    const std::optional<capture::CapturedFrame> frame = capturer->captureFrame();
    if (!frame || frame->isEmpty())
        return;
    if (lastSentFrame && frameDiffer.computeDirtyRects(*lastSentFrame, *frame).isEmpty())
        return;
    // The frame outlives the image, so the pixels need no copy here.
    const QImage image(reinterpret_cast<const uchar *>(frame->pixels.constData()), frame->width, frame->height,
                       frame->width * 4, QImage::Format_ARGB32);
    sendScreenFrame(image);
}

void SessionController::sendScreenFrame(const QImage &image)
{
    if (!hosting || sessionId.isEmpty() || !signalingConnected || image.isNull())
        return;
    QImage frame = image.convertToFormat(QImage::Format_ARGB32);
    if (frame.width() > maxFrameWidth)
        frame = frame.scaledToWidth(maxFrameWidth, Qt::FastTransformation);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    capture::CapturedFrame current;
    current.width = frame.width();
    current.height = frame.height();
    current.pixels = QByteArray(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes());
    current.capturedAt = now;

    const QList<QRect> dirty = lastSentFrame ? frameDiffer.computeDirtyRects(*lastSentFrame, current) : QList<QRect>();
    const std::optional<QRect> patch = choosePatch(dirty, frame.size(), {lastFullFrameTime, patchesSinceFullFrame},
                                                   now, lastSentFrame.has_value());
    const QImage encoded = patch ? frame.copy(*patch) : frame;
    const std::optional<QByteArray> jpeg = capture::JpegCodec::encode(encoded, jpegQuality);
    if (!jpeg) {
        ClientLog::warning(QStringLiteral("capture"), QStringLiteral("Unable to encode frame for transport."));
        return;
    }

    QJsonObject payload{{QStringLiteral("session_id"), sessionId},
                        {QStringLiteral("image_format"), QStringLiteral("JPG")},
                        {QStringLiteral("frame_kind"), patch ? QStringLiteral("patch") : QStringLiteral("full")},
                        {QStringLiteral("frame_width"), frame.width()},
                        {QStringLiteral("frame_height"), frame.height()},
                        {QStringLiteral("width"), encoded.width()},
                        {QStringLiteral("height"), encoded.height()},
                        {QStringLiteral("image_base64"), QString::fromLatin1(jpeg->toBase64())}};
    if (patch) {
        payload.insert(QStringLiteral("patch_x"), patch->x());
        payload.insert(QStringLiteral("patch_y"), patch->y());
        ++patchesSinceFullFrame;
    } else {
        lastFullFrameTime = now;
        patchesSinceFullFrame = 0;
    }
    sendSignaling(network::SignalingMessageType::ScreenFrame, payload);
    lastSentFrame = std::move(current);
}

void SessionController::onScreenFrame(const QJsonObject &payload)
{
    // Frames that cannot be shown are dropped without a word.
    if (remoteFrames.apply(payload))
        Q_EMIT remoteFrameUpdated(remoteFrames.image());
}

void SessionController::forgetFrames()
{
    lastSentFrame.reset();
    remoteFrames.clear();
    lastFullFrameTime = QDateTime();
    patchesSinceFullFrame = 0;
}

} // namespace mirel::core
