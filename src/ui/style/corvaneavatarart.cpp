/*
 * A fixed-figure avatar painted back to front, so each later shape covers the earlier ones: a
 * gradient disc, a soft shadow, the face, the hair, a light collar and the shoulders. It ignores
 * mouse events, so clicks pass to whatever lies under it.
 */
#include "ui/style/corvaneavatarart.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace mirel::ui {

CorvaneAvatarArt::CorvaneAvatarArt(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CorvaneAvatarArt::sizeHint() const
{
    return {84, 84};
}

// Fixed pixel offsets: the figure is drawn at one size, centred, whatever the widget's size.
void CorvaneAvatarArt::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF c = r.center();

    // Only the disc and its gradient scale with the widget. At the 84 px hint the disc is 80 px
    // wide and the gradient radius is 56, lit from a point up and left of centre.
    QRadialGradient disc(QPointF(c.x() - 12, c.y() - 16), 0.7 * r.width());
    disc.setColorAt(0, QColor(248, 250, 255));
    disc.setColorAt(1, QColor(197, 209, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(r);

    p.setBrush(QColor(101, 123, 164, 90));
    p.drawEllipse(QRectF(c.x() - 24, r.bottom() - 28, 48, 12));

    p.setBrush(QColor(0xef, 0xc4, 0xa6));
    p.drawEllipse(QRectF(c.x() - 14, r.top() + 18, 28, 34));

    QPainterPath hair(QPointF(c.x() - 18, r.top() + 30));
    hair.cubicTo(QPointF(c.x() - 10, r.top() + 6), QPointF(c.x() + 16, r.top() + 10),
                 QPointF(c.x() + 18, r.top() + 34));
    hair.lineTo(QPointF(c.x() + 14, r.top() + 20));
    hair.cubicTo(QPointF(c.x() + 4, r.top() + 10), QPointF(c.x() - 16, r.top() + 16),
                 QPointF(c.x() - 18, r.top() + 30));
    p.setBrush(QColor(0x81, 0x58, 0x4a));
    p.drawPath(hair);

    p.setBrush(QColor(0xe7, 0xef, 0xfc));
    p.drawRoundedRect(QRectF(c.x() - 18, r.top() + 54, 36, 12), 6, 6);

    p.setBrush(QColor(0x62, 0x78, 0xa8));
    // Drawn last, the shoulders cover the collar from 60 down, so only its upper part shows.
    p.drawRoundedRect(QRectF(c.x() - 22, r.top() + 60, 44, 22), 12, 12);
}

} // namespace mirel::ui
