#pragma once

#include "capture/capturedframe.h"

#include <QList>
#include <QRect>

namespace mirel::capture {

// Finds the square blocks that differ between two frames of the same size.
class FrameDiffer {
public:
    explicit FrameDiffer(int wantedBlockSize);

    int blockSize() const { return blockEdge; }

    // The changed blocks, row by row from the top, left to right within a row;
    // blocks at the right and bottom edges are clipped to the frame. Nothing
    // for an empty current frame; the whole frame when previous cannot be
    // compared (empty, another size or pixel format, or a short pixel buffer).
    QList<QRect> computeDirtyRects(const CapturedFrame &previous, const CapturedFrame &current) const;

private:
    void appendDirtyBlocksOfBand(const CapturedFrame &previous, const CapturedFrame &current, int top,
                                 QList<QRect> &dirty) const;

    int blockEdge;
};

} // namespace mirel::capture
