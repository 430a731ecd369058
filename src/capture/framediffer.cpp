/*
 * Finds the changed square blocks between two BGRA frames. computeDirtyRects returns the whole
 * frame when the two frames cannot be compared. Otherwise it walks bands of blockEdge rows, and
 * appendDirtyBlocksOfBand marks the changed blocks of each band and appends them left to right.
 */
#include "capture/framediffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirel::capture {

namespace {

constexpr int minimumBlockSize = 8;
constexpr qsizetype bytesPerPixel = 4;

bool hasAllPixels(const CapturedFrame &frame)
{
    // The sizes are widened before multiplying so the product cannot overflow int; a 1920 by 1080
    // frame needs 8,294,400 bytes.
    return frame.pixels.size() >= qsizetype(frame.width) * frame.height * bytesPerPixel;
}

bool comparable(const CapturedFrame &previous, const CapturedFrame &current)
{
    return !previous.isEmpty() && previous.width == current.width && previous.height == current.height
        && previous.pixelFormat == current.pixelFormat && hasAllPixels(previous) && hasAllPixels(current);
}

} // namespace

// Block edges below 8 are raised to 8, so asking for 4 gives 8.
FrameDiffer::FrameDiffer(int wantedBlockSize)
    : blockEdge(std::max(wantedBlockSize, minimumBlockSize))
{
}

QList<QRect> FrameDiffer::computeDirtyRects(const CapturedFrame &previous, const CapturedFrame &current) const
{
    if (current.isEmpty())
        return {};
    if (!comparable(previous, current))
        return {QRect(0, 0, current.width, current.height)};

    QList<QRect> dirty;
    for (int top = 0; top < current.height; top += blockEdge)
        appendDirtyBlocksOfBand(previous, current, top, dirty);
    return dirty;
}

// Compares one band of block rows line by line: an unchanged line is one
// memcmp, and only the lines that differ are compared block by block.
void FrameDiffer::appendDirtyBlocksOfBand(const CapturedFrame &previous, const CapturedFrame &current, int top,
                                          QList<QRect> &dirty) const
{
    // Rounded up: a width of 100 with an edge of 16 gives 7 blocks, the last one 4 pixels wide.
    const int blocksAcross = (current.width + blockEdge - 1) / blockEdge;
    const qsizetype lineBytes = qsizetype(current.width) * bytesPerPixel;
    const int bottom = std::min(top + blockEdge, current.height);
    std::vector<bool> changed(blocksAcross, false);

    for (int y = top; y < bottom; ++y) {
        const char *before = previous.pixels.constData() + y * lineBytes;
        const char *after = current.pixels.constData() + y * lineBytes;
        if (std::memcmp(before, after, lineBytes) == 0)
            continue;
        for (int block = 0; block < blocksAcross; ++block) {
            // A block already found changed on an earlier line of this band needs no further
            // comparison.
            if (changed[block])
                continue;
            const qsizetype offset = qsizetype(block) * blockEdge * bytesPerPixel;
            // The last block is cut short at the end of the line: with lineBytes 400, block 6
            // starts at offset 384 and compares only 16 bytes.
            const qsizetype length = std::min<qsizetype>(blockEdge * bytesPerPixel, lineBytes - offset);
            changed[block] = std::memcmp(before + offset, after + offset, length) != 0;
        }
    }

    const int height = bottom - top;
    for (int block = 0; block < blocksAcross; ++block) {
        if (!changed[block])
            continue;
        const int left = block * blockEdge;
        dirty.append(QRect(left, top, std::min(blockEdge, current.width - left), height));
    }
}

} // namespace mirel::capture
