/*
 * Paints a device tile entirely by hand: a white rounded card, then a clipped preview filled with
 * gradients and arcs, a presence dot and badge over the preview, and a footer with a monitor icon
 * and three elided lines of text. The preview's colours come from two fixed eight-colour palettes,
 * picked by a seed. setTileData stores trimmed strings and flags, then asks for new geometry and a
 * repaint. paintEvent splits the card into preview and footer and hands each part to its own
 * painter. The tile ignores mouse events.
 */
#include "ui/dashboard/recentsessiontile.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace mirel::ui {

namespace {

// Channel-wise blend, alpha included: t = 0 gives a, t = 1 gives b.
QColor mixColors(const QColor &a, const QColor &b, qreal t)
{
    // This is linear interpolation per channel; for example, with t = 0.52 a channel of 1.0
    // blended toward 0 becomes 0.48.
    auto channel = [t](qreal from, qreal to) { return from * (1 - t) + to * t; };
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
                            float(channel(a.blueF(), b.blueF())), float(channel(a.alphaF(), b.alphaF())));
}

// The colour is taken by value, so setting the alpha leaves the caller's colour unchanged.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// The base font is copied, so the widget's own font is untouched; the weight is given in
// QFont::Weight's units, as the callers' 600 and 700 are.
QFont tileFont(const QFont &base, int pixelSize, int weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

using Palette = std::array<QColor, 8>;

// This is a function-local static, so it is built once on the first call and then shared by every
// tile.
const Palette &basePalette()
{
    static const Palette colors = {QColor("#0f1f5a"), QColor("#1a337c"), QColor("#0f5f71"),
                                   QColor("#3c2276"), QColor("#0f4f7d"), QColor("#5f2d7b"),
                                   QColor("#195067"), QColor("#6f3f17")};
    return colors;
}

const Palette &accentPalette()
{
    static const Palette colors = {QColor("#6d7dff"), QColor("#00c2ff"), QColor("#46d3b3"),
                                   QColor("#c671ff"), QColor("#7ab7ff"), QColor("#ff7a9f"),
                                   QColor("#95ddff"), QColor("#ffbf69")};
    return colors;
}

} // namespace

RecentSessionTile::RecentSessionTile(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("recentSessionTile"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tile paints its own card; the frame must not add a background or border.
    setStyleSheet(QStringLiteral("#recentSessionTile { background: transparent; border: none; }"));
}

void RecentSessionTile::setTileData(const QString &name, const QString &deviceId, bool online,
                                    quint32 paletteSeed, bool compact)
{
    deviceName = name.trimmed();
    deviceIdText = deviceId.trimmed();
    this->online = online;
    this->paletteSeed = paletteSeed;
    this->compact = compact;
    // updateGeometry is needed because the compact flag changes sizeHint; update schedules a
    // repaint with the new data.
    updateGeometry();
    update();
}

QSize RecentSessionTile::sizeHint() const
{
    // Compact tiles are 214 x 144 and full tiles 236 x 184; the preview and footer split in
    // paintEvent follows the same flag.
    return compact ? QSize(214, 144) : QSize(236, 184);
}

QColor RecentSessionTile::baseColor(quint32 paletteSeed)
{
    // The seed picks the base colour by its remainder, so seed 13 gives entry 13 % 8 = 5.
    return basePalette()[paletteSeed % 8];
}

QColor RecentSessionTile::accentColor(quint32 paletteSeed)
{
    // The accent is taken from another part of the seed, so base and accent vary apart: seed 13
    // gives (13 / 7) % 8 = 1, while seed 56 gives 0 for both.
    return accentPalette()[(paletteSeed / 7) % 8];
}

void RecentSessionTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const qreal radius = compact ? 10 : 12;
    const QRectF card = rect();

    painter.setPen(QPen(QColor(194, 208, 227, 220), 1));
    painter.setBrush(QColor(255, 255, 255, 250));
    painter.drawRoundedRect(card, radius, radius);

    // The preview is inset 4 px on three sides and leaves 52 px (compact) or 56 px at the bottom.
    // The footer runs from the preview's bottom to the card's bottom. For example, a full tile 184
    // high has its preview bottom at 128 and a footer 56 high.
    const QRectF preview = card.adjusted(4, 4, -4, compact ? -52 : -56);
    const QRectF footer(preview.left(), preview.bottom(), preview.width(),
                        card.bottom() - preview.bottom());

    // save and restore confine the rounded clip to the preview and presence drawing, so the footer
    // and the focus border are not clipped.
    painter.save();
    QPainterPath clip;
    // The clip's radius is 2 less than the card's, so the clip sits inside the card's rounded
    // corners.
    clip.addRoundedRect(preview, radius - 2, radius - 2);
    painter.setClipPath(clip);
    paintPreview(painter, preview);
    paintPresence(painter, preview);
    painter.restore();

    paintFooter(painter, footer);

    // The focus ring is drawn last so it lies over everything else, inset 2 px inside the card's
    // outline.
    if (hasFocus()) {
        painter.setPen(QPen(QColor("#2c63b1"), 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
    }
}

void RecentSessionTile::paintPreview(QPainter &painter, const QRectF &preview) const
{
    const qreal w = preview.width();
    const qreal h = preview.height();
    const QColor base = baseColor(paletteSeed);
    const QColor accent = accentColor(paletteSeed);

    QLinearGradient depth(preview.topLeft(), preview.bottomRight());
    depth.setColorAt(0, base);
    // The gradient runs from corner to corner, from the base colour to the base mixed 52% of the
    // way toward a near-black.
    depth.setColorAt(1, mixColors(base, QColor("#050b18"), 0.52));
    painter.fillRect(preview, depth);

    // This glow is centred 28% across and 28% down, with a radius of 65% of the width, and fades
    // from a strong accent to fully transparent.
    QRadialGradient glow(QPointF(preview.left() + 0.28 * w, preview.top() + 0.28 * h), 0.65 * w);
    glow.setColorAt(0, withAlpha(accent, 210));
    glow.setColorAt(0.55, withAlpha(accent, 72));
    glow.setColorAt(1, withAlpha(accent, 0));
    painter.fillRect(preview, glow);

    const QColor light = mixColors(accent, QColor("#ffffff"), 0.18);
    // A second, lighter glow sits near the bottom right, using the accent moved 18% of the way
    // toward white.
    QRadialGradient sheen(QPointF(preview.right() - 0.22 * w, preview.bottom() - 0.12 * h), 0.58 * w);
    sheen.setColorAt(0, withAlpha(light, 190));
    sheen.setColorAt(0.48, withAlpha(light, 64));
    sheen.setColorAt(1, withAlpha(light, 0));
    painter.fillRect(preview, sheen);

    painter.setBrush(Qt::NoBrush);
    const QRectF arcRect = preview.adjusted(0.14 * w, 0.18 * h, -0.02 * w, -0.16 * h);
    painter.setPen(QPen(QColor(255, 255, 255, 42), compact ? 4 : 5, Qt::SolidLine, Qt::RoundCap));
    // QPainter takes arc angles in sixteenths of a degree, so this draws 96 degrees starting at
    // 220.
    painter.drawArc(arcRect, 220 * 16, 96 * 16);
    painter.setPen(QPen(QColor(255, 255, 255, 26), compact ? 2 : 2.4, Qt::SolidLine, Qt::RoundCap));
    // The second arc's rectangle is adjusted by fixed pixels rather than by fractions of the
    // preview.
    painter.drawArc(arcRect.adjusted(18, 8, -4, 18), 24 * 16, 108 * 16);

    // The shade runs from bottom to top and is darkest at the top, lighter at the bottom and
    // faintest around the middle.
    QLinearGradient shade(preview.bottomLeft(), preview.topLeft());
    shade.setColorAt(0, QColor(10, 17, 30, 34));
    shade.setColorAt(0.42, QColor(10, 17, 30, 10));
    shade.setColorAt(1, QColor(10, 17, 30, 54));
    painter.fillRect(preview, shade);
}

void RecentSessionTile::paintPresence(QPainter &painter, const QRectF &preview) const
{
    const qreal dot = compact ? 11 : 12;
    painter.setPen(QPen(QColor(255, 255, 255, 238), 1.2));
    painter.setBrush(QColor(online ? "#19bf72" : "#d5544a"));
    painter.drawEllipse(QRectF(preview.left() + 10, preview.top() + 10, dot, dot));

    const QSizeF badgeSize = compact ? QSizeF(54, 18) : QSizeF(62, 20);
    // The badge is pinned 8 px in from the preview's top right; a corner radius just under half
    // its height gives it rounded pill ends.
    const QRectF badge(QPointF(preview.right() - badgeSize.width() - 8, preview.top() + 8), badgeSize);
    const qreal badgeRadius = 0.48 * badge.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(10, 18, 32, 112));
    painter.drawRoundedRect(badge, badgeRadius, badgeRadius);
    painter.setPen(QColor(255, 255, 255, 232));
    painter.setFont(tileFont(font(), compact ? 9 : 10, 600));
    painter.drawText(badge, Qt::AlignCenter,
                     online ? QStringLiteral("Online") : QStringLiteral("Offline"));
}

void RecentSessionTile::paintFooter(QPainter &painter, const QRectF &footer) const
{
    painter.setPen(QPen(QColor(227, 234, 243, 220), 1));
    painter.drawLine(QPointF(footer.left() + 0.5, footer.top() + 0.5),
                     QPointF(footer.right() - 0.5, footer.top() + 0.5));

    // A 16 px box, vertically centred in the footer and 10 px from its left, holds a monitor
    // outline drawn as a screen rectangle, a stem and a base line.
    const QRectF box(footer.left() + 10, footer.center().y() - 8, 16, 16);
    QPen iconPen(QColor("#6d7f98"), 1.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(iconPen);
    painter.setBrush(Qt::NoBrush);
    const QRectF screen = box.adjusted(1, 1.5, -1, -4.5);
    painter.drawRoundedRect(screen, 1.4, 1.4);
    const qreal centreX = box.center().x();
    const qreal footY = box.bottom() - 2;
    painter.drawLine(QPointF(centreX, screen.bottom() + 0.8), QPointF(centreX, footY));
    painter.drawLine(QPointF(centreX - 4, footY), QPointF(centreX + 4, footY));

    // The text area starts 32 px in so that it clears the icon.
    const QRectF text = footer.adjusted(32, 6, -10, -6);
    auto drawLine = [&](const QString &line, const char *colour, int pixelSize, int weight, int offset) {
        const QFont lineFont = tileFont(font(), pixelSize, weight);
        painter.setFont(lineFont);
        painter.setPen(QColor(colour));
        // Long names end in an ellipsis instead of running past the tile.
        const QString shown = QFontMetricsF(lineFont).elidedText(line, Qt::ElideRight, text.width());
        painter.drawText(text.adjusted(0, offset, 0, 0), Qt::AlignLeft | Qt::AlignTop, shown);
    };
    // An empty name (empty after the trimming in setTileData) falls back to a fixed label; an
    // empty ID simply draws nothing.
    const QString name = deviceName.isEmpty() ? QStringLiteral("Remote Device") : deviceName;
    drawLine(name, "#314564", compact ? 10 : 11, 600, 0);
    // The offsets place the three lines at fixed distances from the top of the text area: 0, 16
    // and 28 px in compact tiles, and 0, 17 and 31 px otherwise.
    drawLine(QStringLiteral("Corvane ID"), "#7a8ea8", compact ? 8 : 9, 600, compact ? 16 : 17);
    drawLine(deviceIdText, "#163a70", compact ? 11 : 12, 700, compact ? 28 : 31);
}

} // namespace mirel::ui
