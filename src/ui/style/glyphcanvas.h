#pragma once

#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <initializer_list>

namespace mirel::ui {

// Draws glyph line art in unit coordinates: (0, 0) is the top-left and (1, 1) the
// bottom-right of the square the glyph may use. The square is inset by half the pen so
// that round caps stay inside the glyph's rectangle.
class GlyphCanvas {
public:
    GlyphCanvas(QPainter &painter, const QRectF &rect, const QColor &color, qreal penWidth);

    QPointF at(qreal x, qreal y) const;
    qreal length(qreal units) const { return units * box.width(); }

    void line(qreal x1, qreal y1, qreal x2, qreal y2);
    void polyline(std::initializer_list<QPointF> points);
    void polygon(std::initializer_list<QPointF> points);
    void filledPolygon(std::initializer_list<QPointF> points);
    void roundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius);
    void ellipse(qreal cx, qreal cy, qreal rx, qreal ry);
    void dot(qreal cx, qreal cy, qreal radius);
    // Angles in degrees, counter-clockwise from three o'clock, as QPainter::drawArc.
    void arc(qreal cx, qreal cy, qreal radius, qreal startDegrees, qreal spanDegrees);
    void quad(qreal x1, qreal y1, qreal cx, qreal cy, qreal x2, qreal y2);
    // A filled arrow head whose tip sits at (x, y), pointing along (dx, dy).
    void arrowHead(qreal x, qreal y, qreal dx, qreal dy, qreal size);

private:
    QPolygonF mapped(std::initializer_list<QPointF> points) const;

    QPainter &painter;
    QRectF box;
    QColor color;
};

} // namespace mirel::ui
