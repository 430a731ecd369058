/*
 * Checks the brand art by rendering it and reading pixels. The brand mark is rendered at several
 * sizes with renderAlone and compared by mean per-channel difference. The app icon's pixmap sizes,
 * its corner and its tile edge are checked. The avatar and mark are checked as fixed-hint,
 * mouse-transparent decorations. runBrandArtTests hands the slots to QTest::qExec, so a shared
 * main can run this class after the others.
 */
#include "render.h"

#include "ui/style/brandart.h"
#include "ui/style/corvaneavatarart.h"
#include "ui/style/corvanebrandmark.h"

#include <QTest>

using namespace mirel::ui;

namespace {

// Mean absolute difference per channel over two images of one size, in 0..255.
double meanDifference(const QImage &a, const QImage &b)
{
    // The loop reads b at a's coordinates, so b must be at least as large as a. The sum covers
    // four channels per pixel.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                + std::abs(p.blue() - q.blue()) + std::abs(p.alpha() - q.alpha());
        }
    }
    // The total is divided by four channels times the pixel count. For example, a 34x34 pair whose
    // channels differ by 46240 in all gives 46240 / (4 * 1156) = 10.
    return sum / (4.0 * a.width() * a.height());
}

QImage brandMark(int width, int height)
{
    // The mark is resized but never shown; renderAlone draws it onto a transparent canvas, so
    // pixels it leaves untouched keep alpha 0.
    CorvaneBrandMark mark;
    mark.resize(width, height);
    return renderAlone(mark);
}

} // namespace

class BrandArtTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brandMarkScalesOneMonogram()
    {
        const QImage small = brandMark(34, 34);
        // The 54 px render is smoothly scaled to 34x34 so it can be compared pixel by pixel with
        // the native 34 px render.
        const QImage large = brandMark(54, 54).scaled(34, 34, Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation);
        const QImage blank(34, 34, QImage::Format_ARGB32);
        // The copy filled with transparency is the reference a real mark must be far from.
        QImage empty = blank;
        empty.fill(Qt::transparent);
        // Font hinting differs between the two sizes, so "same" means close, and far closer
        // than to an empty image.
        const double scaledDifference = meanDifference(small, large);
        QVERIFY2(scaledDifference < 10, qPrintable(QString::number(scaledDifference)));
        // If both renders were empty, the first check would pass with a difference of 0. This
        // check then fails, because 0 is not greater than 0.
        QVERIFY(meanDifference(small, empty) > 4 * scaledDifference);
    }

    void brandMarkUsesTheSmallerSide()
    {
        // A wide mark draws the square monogram centred, at the height's scale.
        const QImage wide = brandMark(80, 40);
        const QImage square = brandMark(40, 40);
        // Columns 20..59 of the 80-wide render are where a centred 40 px square lands: (80 - 40) /
        // 2 = 20 px of margin on each side.
        QVERIFY(meanDifference(wide.copy(20, 0, 40, 40), square) < 2);
        // Pixel (2, 20) lies in the left margin beside the centred square, so it must stay fully
        // transparent.
        QCOMPARE(wide.pixelColor(2, 20).alpha(), 0);
    }

    void appIconSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        // Both an invalid size and a negative width fall back to a 64x64 icon.
        QTest::newRow("invalid") << QSize() << QSize(64, 64);
        QTest::newRow("negative") << QSize(-5, 20) << QSize(64, 64);
        QTest::newRow("32") << QSize(32, 32) << QSize(32, 32);
        QTest::newRow("256") << QSize(256, 256) << QSize(256, 256);
    }

    void appIconSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        const QIcon icon = makeAppIcon(requested);
        // The icon must offer exactly one pixmap size, the expected one.
        QCOMPARE(icon.availableSizes(), QList<QSize>{expected});
        const QImage image = icon.pixmap(expected).toImage().convertToFormat(QImage::Format_ARGB32);
        // Transparent corner outside the rounded tile, the tile's colour just inside it.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // At mid-height the rounded corners no longer cut in, so x = 3 is already inside the tile.
        QVERIFY(sameColor(image.pixelColor(3, expected.height() / 2), QColor(245, 248, 255)));
    }

    void avatarAndMarkAreDecorations()
    {
        CorvaneAvatarArt avatar;
        CorvaneBrandMark mark;
        QCOMPARE(avatar.sizeHint(), QSize(84, 84));
        QCOMPARE(mark.sizeHint(), QSize(52, 52));
        // Both widgets must let mouse events pass through to whatever lies beneath them.
        QVERIFY(avatar.testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(mark.testAttribute(Qt::WA_TransparentForMouseEvents));
        avatar.resize(84, 84);
        const QImage image = renderAlone(avatar);
        // Face at the centre-top, body at the bottom, nothing in the corner.
        QVERIFY(sameColor(image.pixelColor(42, 38), QColor(0xef, 0xc4, 0xa6)));
        QVERIFY(sameColor(image.pixelColor(42, 74), QColor(0x62, 0x78, 0xa8)));
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
    }
};

int runBrandArtTests(int argc, char **argv)
{
    BrandArtTest test;
    // qExec returns 0 when every slot passed and non-zero otherwise; main counts the non-zero
    // results.
    return QTest::qExec(&test, argc, argv);
}

#include "brandarttest.moc"
