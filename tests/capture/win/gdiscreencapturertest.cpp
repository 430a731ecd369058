/*
 * Tests GdiScreenCapturer against a real window of three solid colour blocks at a fixed place on
 * the screen. initTestCase opens the window and initializes one capturer, which both slots share
 * in order. The first slot polls frames until every block shows its colour at its screen position.
 * The second expects that, with nothing changed, captureFrame gives no frame and no error.
 */
#include "capture/win/gdiscreencapturer.h"
#include "colourblockswindow.h"

#include <QtTest>

using namespace mirel::capture;

namespace {

// Where the test window sits on the screen, and its blocks side by side.
constexpr RECT windowPlace{240, 160, 240 + 300, 160 + 120};
const QList<ColourBlocksWindow::Block> blocks{
    {{0, 0, 100, 120}, RGB(220, 20, 30)},
    {{100, 0, 200, 120}, RGB(10, 200, 40)},
    {{200, 0, 300, 120}, RGB(30, 60, 230)},
};

// The frame's pixel as a colour, or -1 outside the frame.
qint64 colourAt(const CapturedFrame &frame, int x, int y)
{
    // Positions outside the frame and pixels that are not fully opaque both give -1, which matches
    // no block colour.
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        return -1;
    // Pixels are row-major at four bytes each; for example, (2,1) in a 3-wide frame starts at (1 ×
    // 3 + 2) × 4 = 20.
    const auto *pixel = reinterpret_cast<const uchar *>(frame.pixels.constData()) + (qsizetype(y) * frame.width + x) * 4;
    if (pixel[3] != 0xFF)
        return -1;
    // Frame bytes are blue, green, red, alpha, while RGB takes red first, so the indices run
    // backwards.
    return RGB(pixel[2], pixel[1], pixel[0]);
}

// The blocks whose centre and corners (a few pixels in) show the wrong colour.
QStringList misplacedBlocks(const CapturedFrame &frame)
{
    QStringList wrong;
    for (const ColourBlocksWindow::Block &block : blocks) {
        // Probes are inset 3 pixels at left and top and 4 at right and bottom, because RECT's
        // right and bottom are exclusive; the first block is probed from (243,163) to (336,276).
        const RECT area{windowPlace.left + block.area.left + 3, windowPlace.top + block.area.top + 3,
                        windowPlace.left + block.area.right - 4, windowPlace.top + block.area.bottom - 4};
        // For the first block the centre probe is (289,219).
        const QList<QPoint> probes{{(area.left + area.right) / 2, (area.top + area.bottom) / 2},
                                   {int(area.left), int(area.top)},
                                   {int(area.right), int(area.bottom)}};
        for (const QPoint &probe : probes) {
            const qint64 seen = colourAt(frame, probe.x(), probe.y());
            if (seen != qint64(block.colour))
                wrong << QStringLiteral("(%1,%2): %3 instead of %4")
                             .arg(probe.x())
                             .arg(probe.y())
                             .arg(seen, 6, 16, QLatin1Char('0'))
                             .arg(qint64(block.colour), 6, 16, QLatin1Char('0'));
        }
    }
    return wrong;
}

} // namespace

class GdiScreenCapturerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ColourBlocksWindow> window;
    GdiScreenCapturer capturer;

private Q_SLOTS:
    void initTestCase()
    {
        window = std::make_unique<ColourBlocksWindow>(windowPlace, blocks);
        QVERIFY(window->isOpen());
        QVERIFY2(capturer.initialize(), qPrintable(capturer.lastError()));
    }

    void cleanupTestCase() { window.reset(); }

    void seesTheWindowsColours()
    {
        // The window server paints in its own time: take frames until the
        // blocks show, keeping the last one to explain a failure.
        std::optional<CapturedFrame> latest;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            ColourBlocksWindow::processMessages();
            // A call that returns no frame leaves latest as it was.
            if (std::optional<CapturedFrame> frame = capturer.captureFrame())
                latest = std::move(frame);
            if (latest && misplacedBlocks(*latest).isEmpty())
                break;
            QThread::msleep(50);
        }
        QVERIFY2(latest, qPrintable(capturer.lastError()));
        QCOMPARE(latest->width, GetSystemMetrics(SM_CXSCREEN));
        QCOMPARE(latest->height, GetSystemMetrics(SM_CYSCREEN));
        QCOMPARE(latest->pixelFormat, pixelFormatBgra8);
        // Rows are packed with no padding: width × height × 4 bytes.
        QCOMPARE(latest->pixels.size(), qsizetype(latest->width) * latest->height * 4);
        const QStringList wrong = misplacedBlocks(*latest);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    void unchangedScreenGivesNoSecondFrame()
    {
        ColourBlocksWindow::processMessages();
        // This relies on seesTheWindowsColours having already captured the current screen with
        // this same capturer.
        QVERIFY(!capturer.captureFrame());
        QVERIFY(!capturer.captureFrame());
        QVERIFY(capturer.lastError().isEmpty());
    }
};

int runGdiScreenCapturerTest(int argc, char **argv)
{
    GdiScreenCapturerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gdiscreencapturertest.moc"
