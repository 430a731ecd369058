/*
 * Icon chip button: chipColors picks the colours, and paintEvent draws a rounded chip, then hands
 * an inset rectangle and a stroke width to paintGlyph. The setters repaint only when a value
 * changes, except the accent colour, which always repaints.
 */
#include "ui/style/corvaneiconbutton.h"

#include "ui/style/brandart.h"

#include <QPainter>

#include <algorithm>

namespace mirel::ui {

namespace {

struct ChipColors {
    QColor background;
    QColor border;
    QColor glyph;
};

// Checked in order, so disabled wins over filled and filled over small. Hover changes the alpha
// only in the two unfilled enabled cases.
ChipColors chipColors(bool enabled, bool filled, bool small, bool hovered, const QColor &accent)
{
    if (!enabled)
        return {QColor(236, 241, 248, 214), QColor(201, 212, 228, 170), QColor(144, 159, 181)};
    if (filled)
        return {accent, QColor(18, 62, 120, 160), Qt::white};
    if (small)
        return {QColor(30, 43, 66, hovered ? 244 : 230), QColor(100, 126, 168, hovered ? 210 : 178),
                Qt::white};
    return {QColor(255, 255, 255, hovered ? 235 : 205), QColor(169, 184, 206, hovered ? 190 : 150),
            accent};
}

} // namespace

CorvaneIconButton::CorvaneIconButton(int glyph, QWidget *parent)
    : QAbstractButton(parent), glyphNumber(glyph)
{
    setCursor(Qt::PointingHandCursor);
    // Hover changes the chip's colours, so entering and leaving must repaint.
    setAttribute(Qt::WA_Hover);
    setFixedSize(42, 42);
}

void CorvaneIconButton::setGlyph(int glyph)
{
    if (glyph == glyphNumber)
        return;
    glyphNumber = glyph;
    update();
}

void CorvaneIconButton::setFilled(bool value)
{
    if (value == filled)
        return;
    filled = value;
    update();
}

void CorvaneIconButton::setFineGlyph(bool fine)
{
    if (fine == fineGlyph)
        return;
    fineGlyph = fine;
    update();
}

void CorvaneIconButton::setAccentColor(const QColor &color)
{
    accent = color;
    update();
}

QSize CorvaneIconButton::sizeHint() const
{
    return {42, 42};
}

void CorvaneIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const qreal s = std::min(r.width(), r.height());
    const bool small = s <= 30;
    const bool enabled = isEnabled();
    ChipColors colors = chipColors(enabled, filled, small, underMouse(), accent);
    // A factor of 108 lowers the background's value by about 8% while pressed.
    if (enabled && isDown())
        colors.background = colors.background.darker(108);

    // The 1 px border sits on the half-pixel so it stays crisp.
    const QRectF chip = r.adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of 0.44 of the side leaves the chip nearly round; at 42 px it is 18.48.
    const qreal radius = 0.44 * s;
    p.setPen(QPen(colors.border, 1));
    p.setBrush(colors.background);
    p.drawRoundedRect(chip, radius, radius);

    qreal inset;
    qreal stroke;
    // Inset and stroke scale with the side but have floors. At 42 px the glyph gets a 26.88 px
    // square and a 3.57 pen, above paintGlyph's small limit. A 24 px chip insets 2.64 to an 18.72
    // square, so paintGlyph also draws the glyph's reduced form.
    if (small && fineGlyph) {
        inset = std::max(0.13 * s, 1.45);
        stroke = std::max(0.076 * s, 1.18);
    } else if (small) {
        inset = std::max(0.11 * s, 1.45);
        stroke = std::max(0.11 * s, 1.75);
    } else {
        inset = std::max(0.18 * s, 2.5);
        stroke = std::max(0.085 * s, 1.35);
    }
    paintGlyph(p, r.adjusted(inset, inset, -inset, -inset), glyphNumber, colors.glyph, stroke,
               fineGlyph);
}

} // namespace mirel::ui
