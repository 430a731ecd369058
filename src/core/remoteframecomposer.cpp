#include "core/remoteframecomposer.h"

#include "capture/jpegcodec.h"
#include "core/base64decoder.h"

#include <QPainter>

namespace mirel::core {

namespace {

// The largest screen a host may stream (8K); its composed picture is the
// most memory a viewer spends on one session.
constexpr qint64 maxFrameWidth = 7680;
constexpr qint64 maxFrameHeight = 4320;

qint64 member(const QJsonObject &payload, const char *name)
{
    return payload.value(QLatin1String(name)).toInteger();
}

} // namespace

bool RemoteFrameComposer::apply(const QJsonObject &payload)
{
    const QJsonValue kindValue = payload.value(QStringLiteral("frame_kind"));
    const bool patch = kindValue.isString() && kindValue.toString() == QLatin1String("patch");
    const qint64 frameWidth = member(payload, "frame_width");
    const qint64 frameHeight = member(payload, "frame_height");
    const qint64 patchX = member(payload, "patch_x");
    const qint64 patchY = member(payload, "patch_y");
    if (frameWidth < 1 || frameHeight < 1 || frameWidth > maxFrameWidth || frameHeight > maxFrameHeight)
        return false;
    if (payload.value(QStringLiteral("image_format")).toString() != QLatin1String("JPG"))
        return false;

    const std::optional<QByteArray> bytes = decodeBase64(QStringView(payload.value(QStringLiteral("image_base64")).toString()));
    if (!bytes)
        return false;
    // Nothing larger than the announced frame is decoded, or even allocated.
    const QImage image = capture::JpegCodec::decode(*bytes, QSize(int(frameWidth), int(frameHeight)));
    if (image.isNull())
        return false;

    if (!patch) {
        composed = image;
        return true;
    }
    if (patchX < 0 || patchY < 0 || patchX + image.width() > frameWidth || patchY + image.height() > frameHeight)
        return false;
    if (composed.isNull() || composed.width() != frameWidth || composed.height() != frameHeight) {
        // No fitting base: the patch shows on its own until the next full frame.
        composed = image;
        return true;
    }
    QPainter painter(&composed);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(int(patchX), int(patchY)), image);
    return true;
}

} // namespace mirel::core
