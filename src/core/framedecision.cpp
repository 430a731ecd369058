/*
 * Chooses between a patch and a full frame: a full frame when none was sent before or one is due
 * by time or patch count, otherwise the bounding box of the dirty rectangles unless it is empty or
 * too large.
 */
#include "core/framedecision.h"

namespace mirel::core {

std::optional<QRect> choosePatch(const QList<QRect> &dirtyRects, const QSize &frameSize,
                                 const FrameHistory &history, const QDateTime &now, bool hasPreviousFrame)
{
    if (!hasPreviousFrame)
        return std::nullopt;
    const bool fullFrameDue = !history.lastFullFrameTime.isValid()
                              || history.lastFullFrameTime.msecsTo(now) > fullFrameIntervalMs
                              || history.patchesSinceFullFrame >= maxPatchesBetweenFullFrames;
    if (fullFrameDue)
        return std::nullopt;
    QRect bounds;
    for (const QRect &rect : dirtyRects)
        bounds = bounds.united(rect);
    const qint64 area = qint64(bounds.width()) * bounds.height();
    const qint64 frameArea = qint64(frameSize.width()) * frameSize.height();
    // For 1920x1080 the limit is 2073600*55/100 = 1140480 pixels, so a 1200x1000 box (1200000)
    // sends a full frame.
    if (!bounds.isValid() || area < 1 || area >= frameArea * 55 / 100)
        return std::nullopt;
    return bounds;
}

} // namespace mirel::core
