/*
 * Draws any valid glyph into a rectangle as a round-capped ellipse outline in the given colour,
 * inset by the pen width.
 */
#include "ui/brandart.h"

#include <QPainter>

#include <algorithm>

namespace mirel::ui {

void paintGlyph(QPainter &painter, const QRectF &rect, int glyph, const QColor &color,
                qreal strokeWidth, bool fine)
{
    if (glyph < 0 || glyph >= GlyphCount || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Fine strokes are 72% as wide but never under 0.95: a width of 2 gives 1.44, and a width of 1
    // gives 0.95.
    const qreal width = fine ? std::max(strokeWidth * 0.72, 0.95) : strokeWidth;
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect.adjusted(width, width, -width, -width));
    painter.restore();
}

} // namespace mirel::ui
