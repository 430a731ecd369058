/*
 * Checks FrameDiffer with 48-pixel blocks: the block size floor, and the dirty rectangles for
 * frame pairs that differ nowhere, in single pixels, everywhere, or in size, pixel format or
 * buffer length. Expected rectangles are whole blocks clipped at the frame edge and listed in
 * row-major order. When the frames cannot be compared, the expected result is the whole current
 * frame.
 */
#include "capture/framediffer.h"

#include <QtTest>

using namespace mirel::capture;

using RectList = QList<QRect>;
// Lets CapturedFrame serve as a column type of the data-driven test.
Q_DECLARE_METATYPE(mirel::capture::CapturedFrame)

namespace {

// A frame whose pixels all differ from their neighbours, so a wrong offset
// in the comparison cannot go unnoticed.
CapturedFrame patterned(int width, int height)
{
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(qsizetype(width) * height * 4);
    for (qsizetype i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = char((i * 31 + i / 7) & 0xff);
    return frame;
}

// Flips the low bit of each given pixel's second byte at 4 bytes per pixel; for (50, 10) in a
// 200-wide frame that is byte (10 * 200 + 50) * 4 + 1 = 8201.
CapturedFrame withChangedPixels(CapturedFrame frame, const QList<QPoint> &points)
{
    for (const QPoint &p : points)
        frame.pixels[(qsizetype(p.y()) * frame.width + p.x()) * 4 + 1] ^= 0x01;
    return frame;
}

} // namespace

class FrameDifferTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blockSizeHasAFloor()
    {
        // Sizes below 8, negative ones included, are raised to 8.
        QCOMPARE(FrameDiffer(48).blockSize(), 48);
        QCOMPARE(FrameDiffer(3).blockSize(), 8);
        QCOMPARE(FrameDiffer(-1).blockSize(), 8);
    }

    void dirtyRects_data()
    {
        QTest::addColumn<CapturedFrame>("previous");
        QTest::addColumn<CapturedFrame>("current");
        QTest::addColumn<RectList>("expected");

        const CapturedFrame small = patterned(100, 50);
        const CapturedFrame large = patterned(200, 150);
        CapturedFrame otherFormat = small;
        otherFormat.pixelFormat = 28;
        CapturedFrame shortBuffer = small;
        shortBuffer.pixels.chop(4);
        CapturedFrame inverted = small;
        for (char &byte : inverted.pixels)
            byte = char(~byte);

        QTest::newRow("identical frames") << small << small << RectList{};
        // A 100 x 50 frame splits into columns at 0, 48 and 96 of widths 48, 48 and 4, and rows at
        // 0 and 48 of heights 48 and 2, giving six rectangles.
        QTest::newRow("every block changes, edges clipped")
            << small << inverted
            << RectList{{0, 0, 48, 48}, {48, 0, 48, 48}, {96, 0, 4, 48},
                        {0, 48, 48, 2}, {48, 48, 48, 2}, {96, 48, 4, 2}};
        QTest::newRow("one pixel inside a block") << large << withChangedPixels(large, {{50, 10}})
                                                  << RectList{{48, 0, 48, 48}};
        // Pixel (150, 95) lies in column 150 / 48 = 3 and row 95 / 48 = 1, in the last row of that
        // band, so its block starts at (144, 48).
        QTest::newRow("one pixel in the last row of a band")
            << large << withChangedPixels(large, {{150, 95}}) << RectList{{144, 48, 48, 48}};
        QTest::newRow("bottom right pixel") << small << withChangedPixels(small, {{99, 49}})
                                            << RectList{{96, 48, 4, 2}};
        // The corners are changed bottom-right first, yet the top-left block is listed first; 200
        // - 192 = 8 and 150 - 144 = 6 clip the other block.
        QTest::newRow("opposite corners") << large << withChangedPixels(large, {{199, 149}, {0, 0}})
                                          << RectList{{0, 0, 48, 48}, {192, 144, 8, 6}};
        QTest::newRow("two blocks of one line, row-major order")
            << large << withChangedPixels(large, {{190, 60}, {5, 100}, {60, 60}})
            << RectList{{48, 48, 48, 48}, {144, 48, 48, 48}, {0, 96, 48, 48}};
        // Frames that cannot be compared pixel by pixel report the whole current frame, here 100 x
        // 50.
        QTest::newRow("size differs") << large << small << RectList{{0, 0, 100, 50}};
        QTest::newRow("pixel format differs") << otherFormat << small << RectList{{0, 0, 100, 50}};
        QTest::newRow("no previous frame") << CapturedFrame{} << small << RectList{{0, 0, 100, 50}};
        QTest::newRow("previous pixels cut short") << shortBuffer << small << RectList{{0, 0, 100, 50}};
        QTest::newRow("current pixels cut short") << small << shortBuffer << RectList{{0, 0, 100, 50}};
        // A current frame with no size or no pixels gives no rectangles at all.
        QTest::newRow("empty current frame") << small << CapturedFrame{} << RectList{};
        CapturedFrame noPixels = small;
        noPixels.pixels.clear();
        QTest::newRow("current without pixels") << small << noPixels << RectList{};
    }

    void dirtyRects()
    {
        QFETCH(CapturedFrame, previous);
        QFETCH(CapturedFrame, current);
        QFETCH(RectList, expected);
        QCOMPARE(FrameDiffer(48).computeDirtyRects(previous, current), expected);
    }
};

int runFrameDifferTest(int argc, char **argv)
{
    FrameDifferTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "framediffertest.moc"
