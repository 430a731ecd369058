#pragma once

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QSize>
#include <optional>

namespace mirel::core {

// When the host last sent a whole frame, and how many patches since.
struct FrameHistory {
    QDateTime lastFullFrameTime;
    qint32 patchesSinceFullFrame = 0;
};

constexpr qint64 fullFrameIntervalMs = 2200;
constexpr qint32 maxPatchesBetweenFullFrames = 18;

// The rectangle to send as a patch (the bounding box of the changed blocks),
// or nothing when a full frame is due: no previous frame, a full frame older
// than 2200 ms, 18 patches already, or changes covering 55 % of the frame.
std::optional<QRect> choosePatch(const QList<QRect> &dirtyRects, const QSize &frameSize,
                                 const FrameHistory &history, const QDateTime &now, bool hasPreviousFrame);

} // namespace mirel::core
