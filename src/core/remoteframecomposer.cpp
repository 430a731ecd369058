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

// The announced frame, before any picture bytes are looked at; nothing for
// sizes no real screen has or a format other than JPEG.
std::optional<RemoteFrameComposer::Placement> RemoteFrameComposer::placementOf(const QJsonObject &payload)
{
    const QJsonValue kindValue = payload.value(QStringLiteral("frame_kind"));
    const Placement placement{kindValue.isString() && kindValue.toString() == QLatin1String("patch"),
                              member(payload, "frame_width"), member(payload, "frame_height"),
                              member(payload, "patch_x"), member(payload, "patch_y")};
    if (placement.frameWidth < 1 || placement.frameHeight < 1 || placement.frameWidth > maxFrameWidth
        || placement.frameHeight > maxFrameHeight)
        return std::nullopt;
    if (payload.value(QStringLiteral("image_format")).toString() != QLatin1String("JPG"))
        return std::nullopt;
    return placement;
}

bool RemoteFrameComposer::apply(const QJsonObject &payload)
{
    const std::optional<Placement> placement = placementOf(payload);
    if (!placement)
        return false;
    const std::optional<QByteArray> bytes = decodeBase64(QStringView(payload.value(QStringLiteral("image_base64")).toString()));
    return bytes && compose(*placement, *bytes);
}

bool RemoteFrameComposer::apply(const QJsonObject &payload, const QByteArray &jpeg)
{
    const std::optional<Placement> placement = placementOf(payload);
    return placement && compose(*placement, jpeg);
}

bool RemoteFrameComposer::compose(const Placement &placement, const QByteArray &jpeg)
{
    const qint64 frameWidth = placement.frameWidth;
    const qint64 frameHeight = placement.frameHeight;
    // Nothing larger than the announced frame is decoded, or even allocated.
    const QImage image = capture::JpegCodec::decode(jpeg, QSize(int(frameWidth), int(frameHeight)));
    if (image.isNull())
        return false;

    if (!placement.patch) {
        composed = image;
        return true;
    }
    const qint64 patchX = placement.patchX;
    const qint64 patchY = placement.patchY;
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
