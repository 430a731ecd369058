/*
 * Measures screenshots loosely for the end-to-end test: colour matching with a per-channel
 * tolerance, the bounding box of a colour, the mean channel difference of two images and the mean
 * grey level of an area, all read from RGB32 copies. FrameMapping derives one scale and one offset
 * per axis from a single marker rectangle, known on the host and found in the viewer. From these
 * it maps host pixels and the whole host screen into viewer coordinates.
 */
#include "images.h"

#include <cmath>
#include <cstdlib>

namespace {

// Converts only when needed; RGB32 lets each scan line be read as an array of QRgb.
QImage asRgb32(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool nearColour(QRgb pixel, QRgb colour, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// Each matching pixel is united into bounds, starting from a null rectangle. For example, matches
// at (3,4) and (10,8) give QRect(3, 4, 8, 5).
QRect colourBounds(const QImage &image, QRgb colour, int tolerance)
{
    const QImage pixels = asRgb32(image);
    QRect bounds;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (nearColour(row[x], colour, tolerance))
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

double meanDifference(const QImage &first, const QImage &second)
{
    // A size mismatch or a null image counts as 255, the largest possible mean, so a check waiting
    // for a small difference keeps waiting.
    if (first.size() != second.size() || first.isNull())
        return 255;
    const QImage a = asRgb32(first);
    const QImage b = asRgb32(second);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(rowA[x]) - qRed(rowB[x])) + std::abs(qGreen(rowA[x]) - qGreen(rowB[x]))
                   + std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
    }
    // Divides the summed channel differences by three channels times the pixel count, giving 0 to
    // 255. For example, two 2×1 images differing by 30 in one pixel's red give 30 / 6 = 5.
    return sum / (3.0 * a.width() * a.height());
}

double meanLuminance(const QImage &image, const QRect &area)
{
    const QImage pixels = asRgb32(image.copy(area));
    // A null copy gives 0 rather than a division by zero.
    if (pixels.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            sum += qGray(row[x]);
    }
    return sum / (double(pixels.width()) * pixels.height());
}

// Scale is the marker's viewer size over its host size, and offset is where host coordinate 0
// lands. For example, a marker 466 wide at x=860 on the host and 233 wide at x=500 in the viewer
// gives scaleX 0.5 and offsetX 500 − 430 = 70.
FrameMapping::FrameMapping(const QRect &markerOnHost, const QRect &markerInViewer, const QSize &hostScreen)
    : scaleX(double(markerInViewer.width()) / markerOnHost.width())
    , scaleY(double(markerInViewer.height()) / markerOnHost.height())
    , offsetX(markerInViewer.left() - markerOnHost.left() * scaleX)
    , offsetY(markerInViewer.top() - markerOnHost.top() * scaleY)
    , hostScreen(hostScreen)
{
}

QRectF FrameMapping::frame() const
{
    // With the numbers above, a host screen 1366 wide maps to x 70 and width 683.
    return {offsetX, offsetY, hostScreen.width() * scaleX, hostScreen.height() * scaleY};
}

// Continuing that example, host x 1020 maps to 70 + 1020.5 × 0.5 = 580.25, which floors to 580.
QPoint FrameMapping::toViewer(QPoint hostPixel) const
{
    // Pixel centres on both sides.
    return {int(std::floor(offsetX + (hostPixel.x() + 0.5) * scaleX)),
            int(std::floor(offsetY + (hostPixel.y() + 0.5) * scaleY))};
}

QImage FrameMapping::hostScaled(const QImage &hostScreenshot) const
{
    // Aspect ratio is ignored so the result has exactly the rounded frame size that meanDifference
    // requires.
    return hostScreenshot.scaled(frame().toRect().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
