#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// Numbers from screenshots, for checks that do not depend on exact pixels.

// Within tolerance of the colour in every channel.
bool nearColour(QRgb pixel, QRgb colour, int tolerance);
// The bounding box of the pixels within tolerance of the colour in every
// channel; an empty rectangle when there are none.
QRect colourBounds(const QImage &image, QRgb colour, int tolerance);
// Mean absolute difference per colour channel (0 to 255) of two images of one size.
double meanDifference(const QImage &first, const QImage &second);
double meanLuminance(const QImage &image, const QRect &area);

// Where the viewer draws the host's screen: found from a marker of known
// place on the host's display and its bounding box in the viewer's screenshot.
class FrameMapping {
public:
    FrameMapping(const QRect &markerOnHost, const QRect &markerInViewer, const QSize &hostScreen);

    // The host's whole screen, in the viewer's screen coordinates.
    QRectF frame() const;
    // The viewer's pixel that shows the host's pixel.
    QPoint toViewer(QPoint hostPixel) const;
    // The host's screen as the viewer shows it, scaled to the viewer's size.
    QImage hostScaled(const QImage &hostScreenshot) const;

private:
    double scaleX;
    double scaleY;
    double offsetX;
    double offsetY;
    QSize hostScreen;
};
