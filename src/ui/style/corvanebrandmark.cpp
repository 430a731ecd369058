/*
 * A mouse-transparent widget that paints the monogram over its whole rectangle, centred and scaled
 * to the smaller side.
 */
#include "ui/style/corvanebrandmark.h"

#include "ui/style/brandart.h"

#include <QPainter>

namespace mirel::ui {

CorvaneBrandMark::CorvaneBrandMark(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CorvaneBrandMark::sizeHint() const
{
    return {52, 52};
}

void CorvaneBrandMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintMonogram(p, QRectF(rect()));
}

} // namespace mirel::ui
