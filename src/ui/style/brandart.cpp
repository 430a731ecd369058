/*
 * Draws the brand art with QPainter: a monogram of an outlined serif letter, two filled sans
 * letters and a stroked swoosh; the application icon, made by painting that monogram on a rounded
 * tile in a pixmap; and the caption glyphs used when the icon font is absent. Both functions that
 * draw on a caller's painter save and restore it, so the caller's pen, brush and opacity come back
 * unchanged.
 */
#include "ui/style/brandart.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace mirel::ui {

namespace {

// Georgia and Segoe UI are Windows fonts; the families after them keep the letters'
// character where those are missing.
QFont monogramFont(const QStringList &families, qreal side, qreal factor)
{
    QFont font;
    font.setFamilies(families);
    // The size follows the square's side: side 40 and factor 0.62 give 24 (24.8 truncated), and it
    // never drops below 1 point for tiny rects.
    font.setPointSize(std::max(1, static_cast<int>(factor * side)));
    font.setWeight(QFont::Black);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

void paintMonogram(QPainter &painter, const QRectF &rect)
{
    const qreal s = std::min(rect.width(), rect.height());
    // A zero or negative side returns before save, leaving the painter as it was.
    if (s <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A centred square 96% of the smaller side. The letter and swoosh positions below are
    // fractions of s measured from its corners, so the art keeps its shape at any size.
    const qreal side = 0.96 * s;
    const QRectF q(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal left = q.left();
    const qreal top = q.top();
    const qreal bottom = q.bottom();

    QPainterPath large;
    large.addText(QPointF(left + 0.16 * s, bottom - 0.1 * s),
                  monogramFont({QStringLiteral("Georgia"), QStringLiteral("Noto Serif"),
                                QStringLiteral("DejaVu Serif"), QStringLiteral("serif")},
                               s, 0.62),
                  QStringLiteral("C"));
    painter.setPen(QPen(QColor(0xc7, 0xa2, 0x5d), 0.035 * s, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(QColor(248, 243, 231));
    painter.drawPath(large);

    const QFont smallFont = monogramFont(
        {QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("sans-serif")}, s, 0.48);
    QPainterPath small;
    small.addText(QPointF(left + 0.03 * s, bottom - 0.2 * s), smallFont, QStringLiteral("R"));
    small.addText(QPointF(left + 0.28 * s, bottom - 0.22 * s), smallFont, QStringLiteral("V"));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x17, 0x3c, 0x73));
    painter.drawPath(small);

    QPainterPath swoosh(QPointF(left + 0.34 * s, top + 0.16 * s));
    swoosh.cubicTo(QPointF(left + 0.52 * s, top + 0.12 * s), QPointF(left + 0.62 * s, top + 0.3 * s),
                   QPointF(left + 0.7 * s, top + 0.45 * s));
    swoosh.cubicTo(QPointF(left + 0.62 * s, top + 0.56 * s), QPointF(left + 0.48 * s, top + 0.68 * s),
                   QPointF(left + 0.28 * s, top + 0.78 * s));
    painter.setOpacity(0.95);
    painter.setPen(QPen(QColor(231, 208, 160), 0.055 * s, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawPath(swoosh);
    painter.restore();
}

QIcon makeAppIcon(const QSize &size)
{
    const QSize pixmapSize = size.isValid() && !size.isEmpty() ? size : QSize(64, 64);
    QPixmap pixmap(pixmapSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 248, 255));
    p.drawRoundedRect(QRectF(pixmap.rect()).adjusted(1, 1, -1, -1), 14, 14);
    // On the default 64 x 64 pixmap the tile sits 1 px in, and the monogram gets the 52 x 52 area
    // 6 px in, so its s is 52.
    paintMonogram(p, QRectF(pixmap.rect()).adjusted(6, 6, -6, -6));
    p.end();
    return QIcon(pixmap);
}

void paintWindowControlGlyph(QPainter &painter, const QRectF &rect, WindowControl which,
                             const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Caption glyphs are 10 px boxes with hairline strokes, centred and pixel-aligned.
    const qreal side = 10;
    // Rounding the centre to a whole pixel and adding 0.5 puts each 1 px stroke on pixel centres.
    // For a 46 x 32 rect at the origin, the centre is (23, 16) and the box is 9 x 9 at (18.5,
    // 11.5).
    const QPointF c(std::round(rect.center().x()), std::round(rect.center().y()));
    const QRectF box(c.x() - side / 2 + 0.5, c.y() - side / 2 + 0.5, side - 1, side - 1);
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    switch (which) {
    case WindowControl::Minimize:
        painter.drawLine(QPointF(box.left(), c.y() + 0.5), QPointF(box.right(), c.y() + 0.5));
        break;
    case WindowControl::Maximize:
        painter.drawRect(box);
        break;
    case WindowControl::Restore: {
        // The front window loses 2 px at the top and right. The polyline then draws only the back
        // window's top and right edges, 2 px behind, starting and ending on the front window's
        // outline.
        const QRectF front = box.adjusted(0, 2, -2, 0);
        painter.drawRect(front);
        painter.drawPolyline(QPolygonF({QPointF(box.left() + 2, front.top()),
                                        QPointF(box.left() + 2, box.top()),
                                        QPointF(box.right(), box.top()),
                                        QPointF(box.right(), front.bottom() - 2),
                                        QPointF(front.right(), front.bottom() - 2)}));
        break;
    }
    case WindowControl::Close:
        // Flat caps stop the diagonals at the box corners instead of extending past them.
        painter.setPen(QPen(color, 1.1, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
    }
    painter.restore();
}

} // namespace mirel::ui
