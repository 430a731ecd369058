/*
 * Holds the line-art drawing for each glyph number. paintGlyph checks the number, sets a
 * round-capped pen, builds a GlyphCanvas over the rectangle and calls the matching function from a
 * table. Every drawing works in unit coordinates and receives a flag asking for its reduced form,
 * in which it drops inner detail or fills a shape instead of outlining it.
 */
#include "ui/style/brandart.h"

#include "ui/style/glyphcanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace mirel::ui {

namespace {

using P = QPointF;
using Drawing = void (*)(GlyphCanvas &, bool small);

// Below this side the strokes fill too much of the square for fine detail, so glyphs
// drop their inner parts and grow the remaining ones.
constexpr qreal smallGlyphSide = 20.5;

// Screen, neck and foot; the small flag is ignored.
void monitor(GlyphCanvas &c, bool)
{
    c.roundedRect(0, 0.08, 1, 0.64, 0.1);
    c.line(0.5, 0.72, 0.5, 0.92);
    c.line(0.26, 0.94, 0.74, 0.94);
}

void plus(GlyphCanvas &c, bool)
{
    c.line(0.5, 0.08, 0.5, 0.92);
    c.line(0.08, 0.5, 0.92, 0.5);
}

// The front sheet sits lower left. The polyline draws only the back sheet's top and right edges,
// stopping 0.06 short of the front so a gap separates them.
void copy(GlyphCanvas &c, bool)
{
    c.roundedRect(0, 0.32, 0.68, 0.68, 0.12);
    c.polyline({P(0.32, 0.26), P(0.32, 0), P(1, 0), P(1, 0.68), P(0.74, 0.68)});
}

void cross(GlyphCanvas &c, bool)
{
    c.line(0.14, 0.14, 0.86, 0.86);
    c.line(0.86, 0.14, 0.14, 0.86);
}

void pin(GlyphCanvas &c, bool small)
{
    // The reduced pin is one filled head without the separate top bar; both forms share the needle
    // from 0.6 down to the bottom.
    if (small) {
        c.filledPolygon({P(0.3, 0), P(0.7, 0), P(0.66, 0.4), P(0.86, 0.6), P(0.14, 0.6), P(0.34, 0.4)});
        c.line(0.5, 0.6, 0.5, 1);
        return;
    }
    c.line(0.26, 0.02, 0.74, 0.02);
    c.polygon({P(0.36, 0.02), P(0.36, 0.38), P(0.16, 0.6), P(0.84, 0.6), P(0.64, 0.38), P(0.64, 0.02)});
    c.line(0.5, 0.6, 0.5, 1);
}

void autoHide(GlyphCanvas &c, bool small)
{
    c.roundedRect(0, 0, 1, small ? 0.3 : 0.26, small ? 0.15 : 0.13);
    if (small) {
        c.polyline({P(0.18, 0.94), P(0.5, 0.6), P(0.82, 0.94)});
        return;
    }
    c.polyline({P(0.22, 0.9), P(0.5, 0.62), P(0.78, 0.9)});
    c.line(0.5, 0.64, 0.5, 1);
}

// Each line ends inside its arrow head: the head at tip 1 with size 0.28 reaches back to 0.72,
// past the line's end at 0.8, so no gap shows.
void switchApp(GlyphCanvas &c, bool small)
{
    const qreal head = small ? 0.34 : 0.28;
    c.line(0.02, 0.28, 0.8, 0.28);
    c.arrowHead(1, 0.28, 1, 0, head);
    c.line(0.98, 0.74, 0.2, 0.74);
    c.arrowHead(0, 0.74, -1, 0, head);
}

void videoQuality(GlyphCanvas &c, bool small)
{
    c.roundedRect(0, 0.2, 0.64, 0.6, small ? 0.14 : 0.12);
    if (small) {
        c.filledPolygon({P(0.74, 0.44), P(1, 0.24), P(1, 0.76), P(0.74, 0.56)});
        return;
    }
    c.polygon({P(0.66, 0.42), P(1, 0.22), P(1, 0.78), P(0.66, 0.58)});
    c.dot(0.2, 0.38, 0.07);
}

void folder(GlyphCanvas &c, bool small)
{
    c.polygon({P(0, 0.1), P(0.38, 0.1), P(0.5, 0.24), P(1, 0.24), P(1, 0.9), P(0, 0.9)});
    if (!small)
        c.line(0, 0.42, 1, 0.42);
}

void fileShare(GlyphCanvas &c, bool small)
{
    c.polygon({P(0.08, 0), P(0.62, 0), P(0.92, 0.3), P(0.92, 1), P(0.08, 1)});
    if (!small)
        c.polyline({P(0.62, 0), P(0.62, 0.3), P(0.92, 0.3)});
    c.line(0.5, small ? 0.86 : 0.84, 0.5, 0.52);
    // A tip at 0.38 with size 0.24 puts the head's base at 0.62, below the line's top end at 0.52,
    // so the shaft and head join; the small form gives 0.34 and 0.64.
    c.arrowHead(0.5, small ? 0.34 : 0.38, 0, -1, small ? 0.3 : 0.24);
}

void transfer(GlyphCanvas &c, bool small)
{
    const qreal head = small ? 0.36 : 0.3;
    // Each shaft stops exactly at its head's base, one head length from the tip.
    c.line(0.26, 1, 0.26, head);
    c.arrowHead(0.26, 0, 0, -1, head);
    c.line(0.74, 0, 0.74, 1 - head);
    c.arrowHead(0.74, 1, 0, 1, head);
}

void pauseBars(GlyphCanvas &c, bool small)
{
    const qreal gap = small ? 0.22 : 0.2;
    c.line(0.5 - gap, 0.1, 0.5 - gap, 0.9);
    c.line(0.5 + gap, 0.1, 0.5 + gap, 0.9);
}

void play(GlyphCanvas &c, bool small)
{
    if (small)
        c.filledPolygon({P(0.2, 0.06), P(0.92, 0.5), P(0.2, 0.94)});
    else
        c.polygon({P(0.2, 0.06), P(0.92, 0.5), P(0.2, 0.94)});
}

void chat(GlyphCanvas &c, bool small)
{
    c.roundedRect(0, 0.04, 1, 0.68, 0.22);
    c.polyline({P(0.24, 0.72), P(0.2, 0.98), P(0.52, 0.72)});
    if (small)
        return;
    for (qreal x : {0.28, 0.5, 0.72})
        c.dot(x, 0.38, 0.07);
}

void pauseControl(GlyphCanvas &c, bool small)
{
    c.ellipse(0.5, 0.5, 0.5, 0.5);
    const qreal gap = small ? 0.16 : 0.14;
    const qreal reach = small ? 0.24 : 0.2;
    c.line(0.5 - gap, 0.5 - reach, 0.5 - gap, 0.5 + reach);
    c.line(0.5 + gap, 0.5 - reach, 0.5 + gap, 0.5 + reach);
}

void keyboard(GlyphCanvas &c, bool small)
{
    c.roundedRect(0, 0.16, 1, 0.68, 0.12);
    if (small) {
        c.line(0.3, 0.6, 0.7, 0.6);
        return;
    }
    for (qreal x : {0.2, 0.4, 0.6, 0.8})
        c.dot(x, 0.38, 0.06);
    c.line(0.28, 0.62, 0.72, 0.62);
}

void pointer(GlyphCanvas &c, bool small)
{
    const std::initializer_list<QPointF> arrow = {P(0.16, 0), P(0.16, 0.82), P(0.38, 0.64), P(0.54, 0.98),
                                                  P(0.7, 0.9), P(0.55, 0.58), P(0.84, 0.58)};
    if (small)
        c.filledPolygon(arrow);
    else
        c.polygon(arrow);
}

void shield(GlyphCanvas &c, bool small)
{
    c.polygon({P(0.5, 0), P(0.92, 0.16), P(0.92, 0.46), P(0.82, 0.72), P(0.5, 1), P(0.18, 0.72),
               P(0.08, 0.46), P(0.08, 0.16)});
    if (small)
        c.polyline({P(0.32, 0.5), P(0.46, 0.64), P(0.7, 0.38)});
    else
        c.polyline({P(0.3, 0.5), P(0.45, 0.65), P(0.72, 0.36)});
}

void refresh(GlyphCanvas &c, bool small)
{
    // A ring open at the top; its end at the upper right carries the head, pointing on
    // along the ring towards the gap.
    const qreal radius = small ? 0.36 : 0.38;
    // The arc runs from 110 to 400 degrees, ending at 40. The tangent there is (-sin, -cos), about
    // (-0.64, -0.77). The tip is pushed 0.7 head lengths along it, so the head's base lies 0.3
    // head lengths behind the arc's end. At full size the end is near (0.79, 0.30) and the tip
    // near (0.66, 0.15).
    const qreal start = 110;
    const qreal span = 290;
    const qreal head = small ? 0.32 : 0.28;
    c.arc(0.5, 0.54, radius, start, span);
    const qreal end = (start + span) * std::numbers::pi / 180;
    const qreal dx = -std::sin(end);
    const qreal dy = -std::cos(end);
    const qreal x = 0.5 + radius * std::cos(end) + dx * head * 0.7;
    const qreal y = 0.54 - radius * std::sin(end) + dy * head * 0.7;
    c.arrowHead(x, y, dx, dy, head);
}

void sliders(GlyphCanvas &c, bool small)
{
    if (small) {
        c.line(0, 0.26, 1, 0.26);
        c.line(0, 0.74, 1, 0.74);
        c.dot(0.3, 0.26, 0.17);
        c.dot(0.7, 0.74, 0.17);
        return;
    }
    // Pairs of row height and knob position, staggering the knobs across three tracks.
    const std::array<std::pair<qreal, qreal>, 3> rows{{{0.14, 0.3}, {0.5, 0.7}, {0.86, 0.42}}};
    for (const auto &[y, knob] : rows) {
        c.line(0, y, 1, y);
        c.dot(knob, y, 0.13);
    }
}

void info(GlyphCanvas &c, bool small)
{
    c.ellipse(0.5, 0.5, 0.5, 0.5);
    c.dot(0.5, small ? 0.28 : 0.3, small ? 0.09 : 0.07);
    c.line(0.5, small ? 0.5 : 0.48, 0.5, 0.74);
}

void fullScreen(GlyphCanvas &c, bool small)
{
    const qreal arm = small ? 0.3 : 0.32;
    c.polyline({P(0, arm), P(0, 0), P(arm, 0)});
    c.polyline({P(1 - arm, 0), P(1, 0), P(1, arm)});
    c.polyline({P(1, 1 - arm), P(1, 1), P(1 - arm, 1)});
    c.polyline({P(arm, 1), P(0, 1), P(0, 1 - arm)});
}

void exitFullScreen(GlyphCanvas &c, bool)
{
    const qreal arm = 0.3;
    // Each corner's bend sits at (arm, arm) from its corner, so the brackets point inward, the
    // reverse of fullScreen.
    c.polyline({P(0, arm), P(arm, arm), P(arm, 0)});
    c.polyline({P(1 - arm, 0), P(1 - arm, arm), P(1, arm)});
    c.polyline({P(1, 1 - arm), P(1 - arm, 1 - arm), P(1 - arm, 1)});
    c.polyline({P(arm, 1), P(arm, 1 - arm), P(0, 1 - arm)});
}

void clipboard(GlyphCanvas &c, bool small)
{
    c.roundedRect(0.08, 0.1, 0.84, 0.9, 0.12);
    c.roundedRect(0.32, 0, 0.36, 0.2, 0.06);
    if (small)
        return;
    c.line(0.3, 0.5, 0.7, 0.5);
    c.line(0.3, 0.72, 0.6, 0.72);
}

void speaker(GlyphCanvas &c, bool small)
{
    c.polygon({P(0, 0.36), P(0.22, 0.36), P(0.48, 0.12), P(0.48, 0.88), P(0.22, 0.64), P(0, 0.64)});
    // Both arcs span -50 to 50 degrees, waves on the cone's open side; the small form keeps one
    // wave at a middle radius.
    c.arc(0.5, 0.5, small ? 0.3 : 0.22, -50, 100);
    if (!small)
        c.arc(0.5, 0.5, 0.44, -50, 100);
}

void expand(GlyphCanvas &c, bool small)
{
    const qreal head = small ? 0.4 : 0.34;
    c.line(0.58, 0.42, 0.9, 0.1);
    c.polyline({P(1 - head, 0), P(1, 0), P(1, head)});
    c.line(0.42, 0.58, 0.1, 0.9);
    c.polyline({P(0, 1 - head), P(0, 1), P(head, 1)});
}

void eyeOutline(GlyphCanvas &c)
{
    // A quadratic reaches only halfway to its control point, so the lids peak at 0.24 and 0.76
    // rather than at the control points' -0.02 and 1.02.
    c.quad(0, 0.5, 0.5, -0.02, 1, 0.5);
    c.quad(0, 0.5, 0.5, 1.02, 1, 0.5);
}

void hide(GlyphCanvas &c, bool small)
{
    eyeOutline(c);
    if (!small)
        c.dot(0.5, 0.5, 0.12);
    c.line(0.12, 0.92, 0.88, 0.08);
}

void show(GlyphCanvas &c, bool small)
{
    eyeOutline(c);
    c.dot(0.5, 0.5, small ? 0.16 : 0.14);
}

void move(GlyphCanvas &c, bool small)
{
    if (small) {
        // Filled heads would merge into one blot here; open chevrons stay apart.
        c.line(0.5, 0.04, 0.5, 0.96);
        c.line(0.04, 0.5, 0.96, 0.5);
        c.polyline({P(0.3, 0.22), P(0.5, 0.02), P(0.7, 0.22)});
        c.polyline({P(0.3, 0.78), P(0.5, 0.98), P(0.7, 0.78)});
        c.polyline({P(0.22, 0.3), P(0.02, 0.5), P(0.22, 0.7)});
        c.polyline({P(0.78, 0.3), P(0.98, 0.5), P(0.78, 0.7)});
        return;
    }
    const qreal head = 0.24;
    // The shafts stop at each head's base, one head length (0.24) from the edge.
    c.line(0.5, head, 0.5, 1 - head);
    c.line(head, 0.5, 1 - head, 0.5);
    c.arrowHead(0.5, 0, 0, -1, head);
    c.arrowHead(0.5, 1, 0, 1, head);
    c.arrowHead(0, 0.5, -1, 0, head);
    c.arrowHead(1, 0.5, 1, 0, head);
}

void disconnect(GlyphCanvas &c, bool small)
{
    // The power sign: a ring open at the top around a short upright bar.
    c.arc(0.5, 0.54, small ? 0.44 : 0.42, 125, 290);
    // An arc from 125 degrees through 290 more leaves a 70-degree opening centred on twelve
    // o'clock, through which this bar rises from the top edge.
    c.line(0.5, 0, 0.5, small ? 0.46 : 0.5);
}

// Indexed by glyph number, so the order must follow the Glyph enum entry by entry.
constexpr std::array<Drawing, GlyphCount> drawings{
    monitor, plus, copy, cross, pin, autoHide, switchApp, videoQuality, folder, fileShare,
    transfer, pauseBars, play, chat, pauseControl, keyboard, pointer, shield, refresh, sliders,
    info, fullScreen, exitFullScreen, clipboard, speaker, expand, hide, show, move, disconnect};

} // namespace

void paintGlyph(QPainter &painter, const QRectF &rect, int glyph, const QColor &color,
                qreal strokeWidth, bool fine)
{
    // Out-of-range numbers and empty rectangles return before save, leaving the painter untouched.
    if (glyph < 0 || glyph >= GlyphCount || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A fine glyph uses 72% of the stroke, floored at 0.95: a 3.57 stroke becomes 2.57, while 1.18
    // would give 0.85 and is raised to 0.95.
    const qreal width = fine ? std::max(strokeWidth * 0.72, 0.95) : strokeWidth;
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The canvas needs the final pen width to inset its box by it.
    GlyphCanvas canvas(painter, rect, color, width);
    // The size test uses the rectangle as given, before the canvas inset, so a 21 px rect draws
    // the full form.
    const bool small = std::min(rect.width(), rect.height()) <= smallGlyphSide;
    // Glyphs 0 to 3 are plain enough to keep one drawing at every size.
    drawings[glyph](canvas, small && glyph >= GlyphPin);
    painter.restore();
}

} // namespace mirel::ui
