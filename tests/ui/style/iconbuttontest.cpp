/*
 * Tests CorvaneIconButton's defaults, its chip colours by size, fill and enabled state, its
 * pressed look, its repaint behaviour and its click signal. Colours are read from renderAlone
 * images through chipOf, which depends on the plus glyph crossing the centre. Repaint checks show
 * the button, install a PaintCounter event filter and count Paint events after one setter call.
 * runIconButtonTests runs the slots through QTest::qExec.
 */
#include "render.h"

#include "ui/style/brandart.h"
#include "ui/style/corvaneiconbutton.h"

#include <QTest>

#include <functional>

using namespace mirel::ui;

// Registering the type lets std::function setters be stored in a QTest data column and fetched
// back.
Q_DECLARE_METATYPE(std::function<void(mirel::ui::CorvaneIconButton &)>)

namespace {

// Differs from the default accent #173c73, so rows that expect it prove that setAccentColor
// reaches the painting.
const QColor customAccent(200, 40, 90);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets every event still reach the button; the filter only counts.
        return false;
    }
};

// The plus glyph crosses the centre, so the centre pixel is the glyph colour and the
// pixel two rows below the top edge is the chip's background.
struct Chip {
    QColor background;
    QColor glyph;
};

Chip chipOf(CorvaneIconButton &button)
{
    const QImage image = renderAlone(button);
    // Row 2 is sampled rather than row 0 to stay clear of the chip's antialiased edge.
    return {image.pixelColor(button.width() / 2, 2),
            image.pixelColor(button.width() / 2, button.height() / 2)};
}

} // namespace

class IconButtonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        CorvaneIconButton button(GlyphFileShare);
        // GlyphFileShare is glyph number 9.
        QCOMPARE(button.glyph(), 9);
        QCOMPARE(button.size(), QSize(42, 42));
        QCOMPARE(button.sizeHint(), QSize(42, 42));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button.accentColor(), QColor("#173c73"));
        QVERIFY(!button.isFilled());
        QVERIFY(!button.isFineGlyph());
    }

    void chipColours_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("glyph");
        QTest::newRow("small") << 24 << false << true << QColor(30, 43, 66, 230) << QColor(Qt::white);
        // Sides of 30 and below get the dark chip with a white glyph; at 40 the chip turns light
        // and the glyph takes the accent.
        QTest::newRow("30 is still small") << 30 << false << true << QColor(30, 43, 66, 230) << QColor(Qt::white);
        QTest::newRow("large") << 40 << false << true << QColor(255, 255, 255, 205) << customAccent;
        QTest::newRow("large filled") << 40 << true << true << customAccent << QColor(Qt::white);
        QTest::newRow("small filled") << 24 << true << true << customAccent << QColor(Qt::white);
        // When the button is disabled, the grey chip replaces the filled accent as well.
        QTest::newRow("disabled large") << 40 << false << false << QColor(236, 241, 248, 214) << QColor(144, 159, 181);
        QTest::newRow("disabled filled") << 24 << true << false << QColor(236, 241, 248, 214) << QColor(144, 159, 181);
    }

    void chipColours()
    {
        QFETCH(int, side);
        QFETCH(bool, filled);
        QFETCH(bool, enabled);
        QFETCH(QColor, background);
        QFETCH(QColor, glyph);
        CorvaneIconButton button(GlyphPlus);
        button.setFixedSize(side, side);
        button.setAccentColor(customAccent);
        button.setFilled(filled);
        button.setEnabled(enabled);
        const Chip chip = chipOf(button);
        QVERIFY2(sameColor(chip.background, background), qPrintable(chip.background.name(QColor::HexArgb)));
        QVERIFY2(sameColor(chip.glyph, glyph), qPrintable(chip.glyph.name(QColor::HexArgb)));
    }

    void pressedDarkensOnlyWhenEnabled()
    {
        CorvaneIconButton button(GlyphPlus);
        button.setFilled(true);
        button.setDown(true);
        // A pressed, filled, enabled chip shows the default accent darkened by factor 108.
        QVERIFY(sameColor(chipOf(button).background, QColor("#173c73").darker(108)));
        button.setEnabled(false);
        // Once disabled, the pressed state no longer darkens the chip; the disabled grey is shown
        // instead.
        QVERIFY(sameColor(chipOf(button).background, QColor(236, 241, 248, 214)));
    }

    void settersRepaintOnlyOnChange_data()
    {
        using Setter = std::function<void(CorvaneIconButton &)>;
        QTest::addColumn<Setter>("setter");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("same glyph") << Setter([](auto &b) { b.setGlyph(GlyphPlus); }) << false;
        QTest::newRow("new glyph") << Setter([](auto &b) { b.setGlyph(GlyphMove); }) << true;
        QTest::newRow("same filled") << Setter([](auto &b) { b.setFilled(false); }) << false;
        QTest::newRow("new filled") << Setter([](auto &b) { b.setFilled(true); }) << true;
        QTest::newRow("same fine") << Setter([](auto &b) { b.setFineGlyph(false); }) << false;
        QTest::newRow("new fine") << Setter([](auto &b) { b.setFineGlyph(true); }) << true;
        // Unlike the other setters, setAccentColor repaints even when the colour it is given is
        // unchanged.
        QTest::newRow("same accent") << Setter([](auto &b) { b.setAccentColor(b.accentColor()); }) << true;
    }

    void settersRepaintOnlyOnChange()
    {
        QFETCH(std::function<void(CorvaneIconButton &)>, setter);
        QFETCH(bool, repaints);
        CorvaneIconButton button(GlyphPlus);
        PaintCounter counter;
        button.installEventFilter(&counter);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // Waits for the first paints, then 20 ms more, before resetting the count; otherwise a
        // late first paint would be counted as a repaint.
        QTRY_VERIFY(counter.paints > 0);
        QTest::qWait(20);
        counter.paints = 0;
        setter(button);
        // Gives any update the setter scheduled 50 ms to be delivered before the count is read.
        QTest::qWait(50);
        QCOMPARE(counter.paints > 0, repaints);
    }

    void clickable()
    {
        CorvaneIconButton button(GlyphDisconnect);
        int clicks = 0;
        connect(&button, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        // QTest clicks at the widget's centre by default; exactly one clicked signal must follow.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }
};

int runIconButtonTests(int argc, char **argv)
{
    IconButtonTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "iconbuttontest.moc"
