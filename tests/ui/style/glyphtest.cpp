/*
 * Tests paintGlyph directly and through WindowControlButton. Each glyph is drawn in black on a
 * 64x64 transparent canvas at the rectangles and pen widths the icon button uses. The ink's
 * bounding box must stay within the rectangle and span at least half of it. Other slots check that
 * glyphs differ pixel for pixel, that numbers outside the set draw nothing, that the caller's pen
 * and brush survive, and that window-control buttons paint their own glyphs when the icon font is
 * absent. runGlyphTests runs the slots through QTest::qExec.
 */
#include "render.h"

#include "ui/style/brandart.h"
#include "ui/style/stylesheets.h"
#include "ui/shell/windowcontrolbutton.h"

#include <QPainter>
#include <QTest>

using namespace mirel::ui;

namespace {

// side is the glyph square left after the button's inset, and stroke is the pen width. For
// example, "large" gives 42 - 2 * 0.18 * 42 = 26.88 with a pen of 0.085 * 42 = 3.57.
struct GlyphSize {
    const char *name;
    qreal side;
    qreal stroke;
    bool fine;
};

// The rectangles and pens the icon button gives its glyph at 42, 24 and 18 px.
constexpr GlyphSize glyphSizes[] = {
    {"large", 42 - 2 * 0.18 * 42, 0.085 * 42, false},
    {"small", 24 - 2 * 0.11 * 24, 0.11 * 24, false},
    {"small fine", 24 - 2 * 0.13 * 24, 0.076 * 24, true},
    {"tiny", 18 - 2 * 1.98, 1.98, false},
};

// The bounding box of the pixels a glyph drew on a transparent canvas.
QRect inkBounds(const QImage &image)
{
    // A null QRect united with a pixel rectangle becomes that rectangle, so the box grows from
    // nothing. Pixels with alpha of 8 or less are ignored as faint antialiasing fringe.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 8)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QImage drawGlyph(int glyph, const QRectF &rect, qreal stroke, bool fine)
{
    // The 64 px canvas leaves room for ink that strays outside the rectangle: the largest square
    // at offset 12.6 ends near 39.5, so overflow still lands where inkBounds can see it.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGlyph(painter, rect, glyph, Qt::black, stroke, fine);
    painter.end();
    // Converted to ARGB32 so pixelColor reads unpremultiplied alpha, the same as renderAlone's
    // output.
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class GlyphTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyGlyphDrawsInsideItsRectangle_data()
    {
        QTest::addColumn<int>("glyph");
        QTest::addColumn<qreal>("side");
        QTest::addColumn<qreal>("stroke");
        QTest::addColumn<bool>("fine");
        for (int glyph = 0; glyph < GlyphCount; ++glyph)
            for (const GlyphSize &size : glyphSizes)
                QTest::addRow("%d %s", glyph, size.name) << glyph << size.side << size.stroke << size.fine;
    }

    void everyGlyphDrawsInsideItsRectangle()
    {
        QFETCH(int, glyph);
        QFETCH(qreal, side);
        QFETCH(qreal, stroke);
        QFETCH(bool, fine);
        // The fractional origin puts the rectangle's edges inside pixels, which tests how
        // antialiasing treats those edges.
        const QRectF rect(10.3, 12.6, side, side);
        const QRect ink = inkBounds(drawGlyph(glyph, rect, stroke, fine));
        QVERIFY(!ink.isEmpty());
        // Antialiasing may touch the pixel a fractional edge falls in, no further.
        const QRect allowed = rect.toAlignedRect();
        QVERIFY2(allowed.contains(ink), qPrintable(QStringLiteral("ink %1,%2 %3x%4")
                                                       .arg(ink.x()).arg(ink.y())
                                                       .arg(ink.width()).arg(ink.height())));
        // A glyph is a drawing, not a blot or a speck: it spans a good part of its square.
        QVERIFY(ink.width() >= side * 0.5 || ink.height() >= side * 0.5);
    }

    void glyphsAreDistinct()
    {
        for (const GlyphSize &size : glyphSizes) {
            const QRectF rect(8, 8, size.side, size.side);
            QList<QImage> images;
            for (int glyph = 0; glyph < GlyphCount; ++glyph)
                images << drawGlyph(glyph, rect, size.stroke, size.fine);
            for (int a = 0; a < GlyphCount; ++a)
                for (int b = a + 1; b < GlyphCount; ++b)
                    QVERIFY2(images[a] != images[b], qPrintable(QStringLiteral("%1: %2 and %3")
                                                                    .arg(size.name).arg(a).arg(b)));
        }
    }

    void numbersOutsideTheSetDrawNothing()
    {
        // Covers a negative number and numbers past the end of the glyph set.
        for (int glyph : {-1, 30, 31, 1000})
            QVERIFY(inkBounds(drawGlyph(glyph, QRectF(8, 8, 30, 30), 3, false)).isEmpty());
    }

    void glyphLeavesPainterAsFound()
    {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // The image is never filled, because only the painter's state is checked afterwards.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::red, 5));
        painter.setBrush(Qt::green);
        // paintGlyph draws with its own colour and stroke but must hand back the red pen and green
        // brush the caller had set.
        paintGlyph(painter, QRectF(4, 4, 24, 24), GlyphPin, Qt::black, 2, false);
        QCOMPARE(painter.pen().color(), QColor(Qt::red));
        QCOMPARE(painter.brush().color(), QColor(Qt::green));
    }

    void windowControlPaintsWithoutIconFont()
    {
        // With the icon font present, the button shows the font's code points instead of painted
        // glyphs, so this check does not apply.
        if (WindowControlButton::iconFontAvailable())
            QSKIP("the icon font is installed here, so the buttons show its code points");
        QList<QImage> images;
        for (WindowControl which : {WindowControl::Minimize, WindowControl::Maximize,
                                    WindowControl::Restore, WindowControl::Close}) {
            // Styled as in the title bar: borderless and transparent, so only the glyph inks.
            WindowControlButton button(which);
            button.setObjectName(QStringLiteral("windowControl"));
            button.setStyleSheet(homeStyleSheet());
            button.resize(42, 38);
            // Without the font, the button has no text; what the checks below see is the glyph
            // drawn directly.
            QVERIFY(button.text().isEmpty());
            const QImage image = renderAlone(button);
            const QRect ink = inkBounds(image);
            QVERIFY(!ink.isEmpty());
            // The ink must fit a 14x14 box centred in the 42x38 button, at x 14..27 and y 12..25;
            // the box's centre (21, 19) is the button's centre.
            QVERIFY(QRect(14, 12, 14, 14).contains(ink));
            if (which == WindowControl::Minimize)
                QVERIFY(sameColor(image.pixelColor(21, 19), QColor("#52657f"), 6));
            images << image;
        }
        for (int a = 0; a < images.size(); ++a)
            for (int b = a + 1; b < images.size(); ++b)
                QVERIFY(images[a] != images[b]);
    }

    void windowControlSwitchesGlyph()
    {
        WindowControlButton button(WindowControl::Maximize);
        button.resize(42, 38);
        const QImage maximize = renderAlone(button);
        // After setControl, both the reported control and the rendered image must change.
        button.setControl(WindowControl::Restore);
        QCOMPARE(button.control(), WindowControl::Restore);
        QVERIFY(renderAlone(button) != maximize);
    }
};

int runGlyphTests(int argc, char **argv)
{
    GlyphTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "glyphtest.moc"
