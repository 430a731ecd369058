#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

// Renders a widget alone on a transparent image, so translucent chips keep their own
// colours instead of being blended over a window background.
inline QImage renderAlone(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Colours match when every channel, alpha included, is within the tolerance.
inline bool sameColor(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}
