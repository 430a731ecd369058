#include "core/frameencoder.h"

#include "capture/jpegcodec.h"

namespace mirel::core {

void FrameEncoder::setLimits(int maxWidth, int quality)
{
    maxFrameWidth = maxWidth;
    jpegQuality = quality;
}

void FrameEncoder::reset()
{
    lastSentFrame.reset();
    history = FrameHistory();
}

bool FrameEncoder::hasChanged(const capture::CapturedFrame &frame) const
{
    return !lastSentFrame || !differ.computeDirtyRects(*lastSentFrame, frame).isEmpty();
}

std::optional<QJsonObject> FrameEncoder::encode(const QImage &image, const QString &sessionId, const QDateTime &now)
{
    QImage frame = image.convertToFormat(QImage::Format_ARGB32);
    if (frame.width() > maxFrameWidth)
        frame = frame.scaledToWidth(maxFrameWidth, Qt::FastTransformation);

    capture::CapturedFrame current;
    current.width = frame.width();
    current.height = frame.height();
    current.pixels = QByteArray(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes());
    current.capturedAt = now;

    const QList<QRect> dirty = lastSentFrame ? differ.computeDirtyRects(*lastSentFrame, current) : QList<QRect>();
    const std::optional<QRect> patch = choosePatch(dirty, frame.size(), history, now, lastSentFrame.has_value());
    const QImage encoded = patch ? frame.copy(*patch) : frame;
    const std::optional<QByteArray> jpeg = capture::JpegCodec::encode(encoded, jpegQuality);
    if (!jpeg)
        return std::nullopt;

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
        ++history.patchesSinceFullFrame;
    } else {
        history.lastFullFrameTime = now;
        history.patchesSinceFullFrame = 0;
    }
    lastSentFrame = std::move(current);
    return payload;
}

} // namespace mirel::core
