/*
 * A thin wrapper over a borrowed QPainter. Every drawing call converts unit coordinates through
 * at() and length(), which both scale by one square box fixed at construction. It strokes with
 * whatever pen the caller set; only the filled shapes briefly take the glyph colour as brush.
 */
#include "ui/style/glyphcanvas.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mirel::ui {

GlyphCanvas::GlyphCanvas(QPainter &painter, const QRectF &rect, const QColor &color,
                         qreal penWidth)
    : painter(painter), color(color)
{
    // With a 26.88 px rect and a 3.57 pen the box is 23.31 px, centred. The floor of 1 keeps the
    // mapping positive for tiny rects.
    const qreal side = std::max(std::min(rect.width(), rect.height()) - penWidth, 1.0);
    box = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

QPointF GlyphCanvas::at(qreal x, qreal y) const
{
    return {box.left() + x * box.width(), box.top() + y * box.height()};
}

QPolygonF GlyphCanvas::mapped(std::initializer_list<QPointF> points) const
{
    QPolygonF polygon;
    for (const QPointF &point : points)
        polygon << at(point.x(), point.y());
    return polygon;
}

void GlyphCanvas::line(qreal x1, qreal y1, qreal x2, qreal y2)
{
    painter.drawLine(at(x1, y1), at(x2, y2));
}

void GlyphCanvas::polyline(std::initializer_list<QPointF> points)
{
    painter.drawPolyline(mapped(points));
}

void GlyphCanvas::polygon(std::initializer_list<QPointF> points)
{
    painter.drawPolygon(mapped(points));
}

void GlyphCanvas::filledPolygon(std::initializer_list<QPointF> points)
{
    painter.save();
    painter.setBrush(color);
    painter.drawPolygon(mapped(points));
    painter.restore();
}

void GlyphCanvas::roundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius)
{
    painter.drawRoundedRect(QRectF(at(x, y), at(x + w, y + h)), length(radius), length(radius));
}

void GlyphCanvas::ellipse(qreal cx, qreal cy, qreal rx, qreal ry)
{
    painter.drawEllipse(at(cx, cy), length(rx), length(ry));
}

void GlyphCanvas::dot(qreal cx, qreal cy, qreal radius)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The pen is removed so the dot's size is exactly the given radius, not widened by the stroke.
    painter.drawEllipse(at(cx, cy), length(radius), length(radius));
    painter.restore();
}

void GlyphCanvas::arc(qreal cx, qreal cy, qreal radius, qreal startDegrees, qreal spanDegrees)
{
    const QRectF bounds(at(cx - radius, cy - radius), at(cx + radius, cy + radius));
    // QPainter takes arc angles in sixteenths of a degree.
    painter.drawArc(bounds, qRound(startDegrees * 16), qRound(spanDegrees * 16));
}

void GlyphCanvas::quad(qreal x1, qreal y1, qreal cx, qreal cy, qreal x2, qreal y2)
{
    QPainterPath path(at(x1, y1));
    path.quadTo(at(cx, cy), at(x2, y2));
    painter.drawPath(path);
}

void GlyphCanvas::arrowHead(qreal x, qreal y, qreal dx, qreal dy, qreal size)
{
    const qreal norm = std::hypot(dx, dy);
    // A zero direction has no heading, so nothing is drawn.
    if (norm <= 0)
        return;
    const qreal ux = dx / norm;
    const qreal uy = dy / norm;
    // Back along the direction, then out to both sides: a head 60 degrees wide.
    const qreal backX = x - ux * size;
    const qreal backY = y - uy * size;
    const qreal half = size * 0.62;
    // With tip (1, 0.28), direction (1, 0) and size 0.28, the back point is (0.72, 0.28), and the
    // corners are 0.174 above and below it.
    filledPolygon({QPointF(x, y), QPointF(backX - uy * half, backY + ux * half),
                   QPointF(backX + uy * half, backY - ux * half)});
}

} // namespace mirel::ui
