/*
 * Paints the layers of the remote surface with a QPainter: a gradient background, a placeholder
 * card before the first frame, the remote pointer with its label, and chips for view-only, paused
 * and reconnecting states. Small helpers share the rounded-rectangle and text steps. Every public
 * function except the background brackets its drawing with save and restore, and the background
 * uses only fillRect. All sizes are fixed pixel values; the card is sized by clamping, and the
 * pointer label changes sides near the target's right and top edges.
 */
#include "ui/session/remotesurfacepainting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace mirel::ui {

namespace {

// The painter's own font family at the given size and weight, so the surface
// follows whatever family the session window's style hands down.
QFont fontAt(const QPainter &painter, qreal pointSize, int weight)
{
    QFont font = painter.font();
    font.setPointSizeF(pointSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Leaves the pen and brush set on the painter; the public painters undo this through their save
// and restore.
void fillRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &brush)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(rect, radius, radius);
}

void drawText(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QColor &color,
              const QFont &font)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, flags, text);
}

// A rounded chip with centred text, used for the card's label and the view-only badge.
void paintChip(QPainter &painter, const QRectF &rect, const QColor &fill, const QString &text,
               const QColor &textColor)
{
    // A radius of 14 on a 28-pixel-high chip makes its ends fully round.
    fillRoundedRect(painter, rect, 14, fill);
    drawText(painter, rect, Qt::AlignCenter, text, textColor, fontAt(painter, 9, 600));
}

QRectF placeholderCardRect(const QRect &widgetRect)
{
    // The card is centred in a 20-pixel inset. For an 800x600 widget the area is 760x560, the
    // height is 560/3 = 186 (inside 170 to 210) and the width is 760 - 80 = 680, clamped to 460.
    // For a 300x200 widget the clamps give 300x170, so the card extends past the inset area.
    const QRect area = widgetRect.adjusted(20, 20, -20, -20);
    const int height = std::clamp(area.height() / 3, 170, 210);
    const int width = std::clamp(area.width() - 80, 300, 460);
    QRectF card(0, 0, width, height);
    card.moveCenter(QRectF(area).center());
    return card;
}

void paintRemoteLabel(QPainter &painter, const QRect &target, const QPointF &tip)
{
    const QFont font = fontAt(painter, 8.5, 600);
    const QFontMetricsF metrics(font);
    const QString text = QStringLiteral("Remote");
    // The label starts 18 px right of the tip and 10 px above it, sized to the text plus 20 px of
    // width and 6 px of height.
    QRectF label(tip.x() + 18, tip.y() - 10, metrics.horizontalAdvance(text) + 20, metrics.height() + 6);
    // Near the right edge it flips to the tip's left, leaving a 10-pixel gap. Near the top edge it
    // drops to 20 px below the tip.
    if (label.right() > target.right() - 8)
        label.moveLeft(tip.x() - label.width() - 10);
    if (label.top() < target.top() + 8)
        label.moveTop(tip.y() + 20);

    // The darker copy, shifted 2 px down, is painted first so it shows as a shadow under the blue
    // label.
    fillRoundedRect(painter, label.translated(0, 2), 10, QColor(10, 19, 34, 180));
    fillRoundedRect(painter, label, 10, QColor(41, 95, 188, 232));
    drawText(painter, label, Qt::AlignCenter, text, Qt::white, font);
}

} // namespace

void paintSurfaceBackground(QPainter &painter, const QRect &widgetRect)
{
    // The gradient runs diagonally from the top-left to the bottom-right corner of the widget.
    QLinearGradient gradient(widgetRect.topLeft(), widgetRect.bottomRight());
    gradient.setColorAt(0, QColor(8, 14, 24));
    gradient.setColorAt(0.55, QColor(11, 19, 31));
    gradient.setColorAt(1, QColor(8, 14, 23));
    painter.fillRect(widgetRect, gradient);
}

void paintPlaceholderCard(QPainter &painter, const QRect &widgetRect, const QString &statusLine,
                          const QString &targetLine)
{
    painter.save();
    const QRectF card = placeholderCardRect(widgetRect);
    const qreal left = card.left();
    const qreal top = card.top();
    // This is the card width minus a 24-pixel margin on each side, e.g. 460 - 48 = 412.
    const qreal innerWidth = card.width() - 48;

    // The shadow is the same card shape shifted 12 px down and drawn before the card.
    fillRoundedRect(painter, card.translated(0, 12), 24, QColor(3, 8, 16, 92));
    QLinearGradient cardFill(card.topLeft(), card.bottomRight());
    cardFill.setColorAt(0, QColor(16, 25, 40, 244));
    cardFill.setColorAt(1, QColor(10, 17, 29, 244));
    painter.setPen(QPen(QColor(92, 122, 170, 120), 1));
    painter.setBrush(cardFill);
    painter.drawRoundedRect(card, 24, 24);

    paintChip(painter, QRectF(left + 24, top + 22, 132, 28), QColor(39, 101, 194, 56),
              QStringLiteral("Visible session"), QColor(210, 226, 255));
    drawText(painter, QRectF(left + 24, top + 62, innerWidth, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Preparing remote desktop"), QColor(245, 249, 255), fontAt(painter, 20, 700));
    // An empty status line gets the default sentence. The widget trims its status line, so text
    // made only of spaces also arrives here empty.
    const QString body = statusLine.isEmpty()
                             ? QStringLiteral("The other device needs to approve or start sharing before the "
                                              "live desktop appears here.")
                             : statusLine;
    drawText(painter, QRectF(left + 24, top + 100, innerWidth, 54),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body, QColor(174, 192, 218),
             fontAt(painter, 11.5, 500));
    // The target line is drawn only when it is not empty, 42 px above the card's bottom.
    if (!targetLine.isEmpty()) {
        drawText(painter, QRectF(left + 24, card.bottom() - 42, innerWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 targetLine, QColor(116, 145, 184), fontAt(painter, 10, 600));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(63, 127, 221, 210));
    // Three dots of radius 3, 14 px apart, at x = left + 32, left + 46 and left + 60.
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(left + 32 + 14 * i, card.bottom() - 18), 3, 3);
    painter.restore();
}

void paintRemotePointer(QPainter &painter, const QRect &target, const QPointF &pointer)
{
    painter.save();
    // Normalised coordinates scale into the target rectangle: a target at (100, 50) sized 800x600
    // with pointer (0.5, 0.25) puts the tip at (500, 200).
    const QPointF tip(target.left() + target.width() * pointer.x(), target.top() + target.height() * pointer.y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 120, 255, 42));
    painter.drawEllipse(tip, 18, 18);
    painter.setBrush(QColor(52, 120, 255, 80));
    painter.drawEllipse(tip, 10, 10);

    // The arrow's outline is in pixels relative to the tip, with its point at (0, 0) so it sits
    // exactly on the pointer position. Being static, the table is built only once.
    static const QPointF arrowOutline[] = {{0, 0},    {0, 18},  {4.5, 13},  {9.5, 23},
                                           {13, 21},  {8, 11.5}, {16, 11.5}};
    QPolygonF arrow;
    for (const QPointF &corner : arrowOutline)
        arrow << tip + corner;
    painter.setPen(QPen(QColor(29, 76, 161, 245), 1.5));
    painter.setBrush(QColor(255, 255, 255, 246));
    painter.drawPolygon(arrow);

    paintRemoteLabel(painter, target, tip);
    painter.restore();
}

void paintViewOnlyOverlay(QPainter &painter, const QRect &target)
{
    painter.save();
    // View-only dims the whole frame before the chip is drawn, which the paused overlay does not
    // do.
    painter.fillRect(target, QColor(7, 13, 23, 62));
    paintChip(painter, QRectF(target.left() + 18, target.top() + 18, 118, 28), QColor(9, 15, 26, 190),
              QStringLiteral("View-only mode"), QColor(235, 242, 255));
    painter.restore();
}

void paintInputPausedOverlay(QPainter &painter, const QRect &target)
{
    painter.save();
    // The chip has the same place and size as the view-only chip. The widget draws only one of the
    // two.
    paintChip(painter, QRectF(target.left() + 18, target.top() + 18, 118, 28), QColor(9, 15, 26, 200),
              QStringLiteral("Input paused"), QColor(255, 226, 160));
    painter.restore();
}

void paintReconnectingNotice(QPainter &painter, const QRect &area)
{
    painter.save();
    painter.fillRect(area, QColor(7, 13, 23, 120));
    // A 180x36 chip centred on the area: with the centre at (400, 300) it starts at (310, 282).
    const QRectF chip(area.center().x() - 90, area.center().y() - 18, 180, 36);
    paintChip(painter, chip, QColor(9, 15, 26, 230), QStringLiteral("Reconnecting\u2026"), QColor(235, 242, 255));
    painter.restore();
}

} // namespace mirel::ui
