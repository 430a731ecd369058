#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QSize>

class QPainter;

namespace mirel::ui {

// Glyph numbers of the icon buttons' built-in line art.
enum Glyph : int {
    GlyphMonitor = 0,
    GlyphPlus = 1,
    GlyphCopy = 2,
    GlyphClose = 3,
    GlyphPin = 4,
    GlyphAutoHide = 5,
    GlyphSwitchApp = 6,
    GlyphVideoQuality = 7,
    GlyphFolder = 8,
    GlyphFileShare = 9,
    GlyphFileUpload = 10,
    GlyphPause = 11,
    GlyphPlay = 12,
    GlyphChat = 13,
    GlyphPauseControl = 14,
    GlyphKeyboard = 15,
    GlyphPointer = 16,
    GlyphShield = 17,
    GlyphRefresh = 18,
    GlyphSliders = 19,
    GlyphInfo = 20,
    GlyphFullScreen = 21,
    GlyphExitFullScreen = 22,
    GlyphClipboard = 23,
    GlyphSpeaker = 24,
    GlyphExpand = 25,
    GlyphHide = 26,
    GlyphShow = 27,
    GlyphMove = 28,
    GlyphDisconnect = 29,
    GlyphCount = 30
};

enum class WindowControl { Minimize, Maximize, Restore, Close };

// Draws the three-letter brand monogram into rect (scaled by its smaller side).
void paintMonogram(QPainter &painter, const QRectF &rect);

// The application icon: the monogram on a light rounded tile. An invalid size means 64 x 64.
QIcon makeAppIcon(const QSize &size = QSize());

// Draws one line-art glyph (0 to 29; other numbers draw nothing).
void paintGlyph(QPainter &painter, const QRectF &rect, int glyph, const QColor &color,
                qreal strokeWidth, bool fine);

// Draws a caption-button glyph, for systems without the Windows icon font.
void paintWindowControlGlyph(QPainter &painter, const QRectF &rect, WindowControl which,
                             const QColor &color);

} // namespace mirel::ui
