/*
 * Turns images or captured frames into JPEG payloads for a session, sending either a whole frame
 * or only the changed rectangle. Each encode scales the input to the width limit, compares it with
 * lastSentFrame, and then calls encodeScaled. encodeScaled asks choosePatch whether a patch is
 * allowed and compresses that patch or the full frame. Only after a successful compression does it
 * update history and lastSentFrame.
 */
#include "core/frameencoder.h"

#include "capture/jpegcodec.h"
#include "protocol/wiremembers.h"

namespace mirel::core {

QJsonObject withPictureInside(QJsonObject payload, const QByteArray &picture)
{
    // Works on its own copy of the payload, so the caller's object is left without the picture.
    payload.insert(QStringLiteral("image_base64"), QString::fromLatin1(picture.toBase64()));
    return payload;
}

void FrameEncoder::setLimits(int maxWidth, int quality)
{
    maxFrameWidth = maxWidth;
    jpegQuality = quality;
}

void FrameEncoder::reset()
{
    // Without a last frame, the next encode always sends a full frame, and the patch count and
    // timer start over.
    lastSentFrame.reset();
    history = FrameHistory();
}

QList<QRect> FrameEncoder::dirtyAgainstLastSent(const capture::CapturedFrame &frame) const
{
    return lastSentFrame ? differ.computeDirtyRects(*lastSentFrame, frame) : QList<QRect>();
}

namespace {

capture::CapturedFrame frameOf(const QImage &image, const QDateTime &now)
{
    capture::CapturedFrame frame;
    frame.width = image.width();
    frame.height = image.height();
    // ARGB32 rows are exactly width*4 bytes, so this copy has the layout that imageOf expects.
    frame.pixels = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    frame.capturedAt = now;
    return frame;
}

QImage imageOf(const capture::CapturedFrame &frame)
{
    // Wraps the frame's pixel buffer without copying it, so that buffer must stay alive while the
    // image is in use.
    return QImage(reinterpret_cast<const uchar *>(frame.pixels.constData()), frame.width, frame.height,
                  frame.width * 4, QImage::Format_ARGB32);
}

} // namespace

EncodedFrame FrameEncoder::encode(const QImage &image, const QString &sessionId, const QDateTime &now)
{
    QImage frame = image.convertToFormat(QImage::Format_ARGB32);
    // Scaling keeps the aspect ratio: with a limit of 1280, a 2560x1440 image becomes 1280x720.
    if (frame.width() > maxFrameWidth)
        frame = frame.scaledToWidth(maxFrameWidth, Qt::FastTransformation);
    capture::CapturedFrame current = frameOf(frame, now);
    const QList<QRect> dirty = dirtyAgainstLastSent(current);
    return encodeScaled(std::move(current), frame, dirty, sessionId, now);
}

EncodedFrame FrameEncoder::encode(capture::CapturedFrame captured, const QString &sessionId, const QDateTime &now)
{
    if (captured.width <= maxFrameWidth) {
        // One comparison decides both whether to send and what to send.
        const QList<QRect> dirty = dirtyAgainstLastSent(captured);
        // Unchanged is only reported after a frame has been sent, so the first frame always goes
        // through.
        if (lastSentFrame && dirty.isEmpty())
            return {EncodedFrame::Outcome::Unchanged, {}, {}};
        // Wraps the captured pixels; the frame itself becomes the last one sent.
        const QImage frame = imageOf(captured);
        captured.capturedAt = now;
        // Moving the frame keeps the same pixel buffer, so the image wrapping it stays valid
        // inside encodeScaled.
        return encodeScaled(std::move(captured), frame, dirty, sessionId, now);
    }
    // A frame wider than the limit never equals the (scaled) last one sent.
    const QImage scaled = imageOf(captured).scaledToWidth(maxFrameWidth, Qt::FastTransformation);
    capture::CapturedFrame current = frameOf(scaled, now);
    const QList<QRect> dirty = dirtyAgainstLastSent(current);
    return encodeScaled(std::move(current), scaled, dirty, sessionId, now);
}

EncodedFrame FrameEncoder::encodeScaled(capture::CapturedFrame current, const QImage &frame, const QList<QRect> &dirty,
                                        const QString &sessionId, const QDateTime &now)
{
    const std::optional<QRect> patch = choosePatch(dirty, frame.size(), history, now, lastSentFrame.has_value());
    const QImage encoded = patch ? frame.copy(*patch) : frame;
    const std::optional<QByteArray> jpeg = capture::JpegCodec::encode(encoded, jpegQuality);
    // After a failure neither history nor lastSentFrame changes, so the next frame is still
    // compared with the last one actually sent.
    if (!jpeg)
        return {EncodedFrame::Outcome::EncodeFailed, {}, {}};

    // frame_width and frame_height describe the whole scaled frame, while width and height
    // describe the encoded picture, which is smaller for a patch.
    QJsonObject payload{{protocol::member::sessionId, sessionId},
                        {QStringLiteral("image_format"), QStringLiteral("JPG")},
                        {QStringLiteral("frame_kind"), patch ? QStringLiteral("patch") : QStringLiteral("full")},
                        {QStringLiteral("frame_width"), frame.width()},
                        {QStringLiteral("frame_height"), frame.height()},
                        {QStringLiteral("width"), encoded.width()},
                        {QStringLiteral("height"), encoded.height()}};
    if (patch) {
        payload.insert(QStringLiteral("patch_x"), patch->x());
        payload.insert(QStringLiteral("patch_y"), patch->y());
        ++history.patchesSinceFullFrame;
    } else {
        // A full frame restarts both the 2200 ms timer and the 18-patch count that choosePatch
        // checks.
        history.lastFullFrameTime = now;
        history.patchesSinceFullFrame = 0;
    }
    lastSentFrame = std::move(current);
    return {EncodedFrame::Outcome::Ready, payload, *jpeg};
}

} // namespace mirel::core
