#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

namespace mirel::capture {

// The pixel format code of 32-bit blue, green, red, alpha pixels.
constexpr quint32 pixelFormatBgra8 = 87;

// One desktop image: rows of width x 4 bytes, top row first, no gaps,
// bytes in blue, green, red, alpha order.
struct CapturedFrame {
    qint32 width = 0;
    qint32 height = 0;
    quint32 pixelFormat = pixelFormatBgra8;
    QByteArray pixels;
    quint64 sequence = 0;
    QDateTime capturedAt;

    bool isEmpty() const { return width < 1 || height < 1 || pixels.isEmpty(); }
};

} // namespace mirel::capture
