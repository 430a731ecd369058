/*
 * Tests the X11 screen capturer against real X servers: one shared desktop kept open for the whole
 * run, and private servers that some tests start, kill and restart. An XDesktop client draws
 * seeded pictures onto the root window at a fixed point, and the capturer's frames are compared
 * pixel for pixel against them. Since the capturer may return nothing until the server's damage
 * report arrives, nextFrame polls for up to five seconds. Shared-memory segments are counted
 * through /proc/sysvipc/shm to check that they are private, marked for removal and gone once the
 * capturer is destroyed. Throughout, the tests follow frame sequence numbers and lastError across
 * failures and reinitialization.
 */
#include "capture/xcb/xcbscreencapturer.h"
#include "privatexserver.h"
#include "xdesktop.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

#include <unistd.h>

using namespace mirel::capture;
using CopyMethod = XcbScreenCapturer::CopyMethod;

// Lets QTest data columns carry CopyMethod values, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(CopyMethod)

namespace {

const QString notInitialized = QStringLiteral("X11 screen capture is not initialized.");
const QString connectionLost = QStringLiteral("The connection to the X display was lost. Reinitializing is required.");
// A 160x90 picture here covers x 301 to 460 and y 157 to 246, so it fits both the 1366x768 shared
// screen and the 480x270 shrunk one, and stays clear of the probe pixel at (5,7).
const QPoint pictureAt(301, 157);

// Every pixel differs from its neighbours and from the picture of other seeds.
QImage picture(int seed)
{
    QImage image(160, 90, QImage::Format_RGB32);
    // Each channel is a different mix of x, y and seed, masked to a byte: seed 1 gives rgb(1,3,1)
    // at (0,0) and rgb(2,3,4) at (1,0).
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x + seed) & 0xff, (y * 2 + seed * 3) & 0xff, (x * 3 + y + seed) & 0xff));
    return image;
}

QImage part(const CapturedFrame &frame, const QRect &rect)
{
    // Wraps the frame bytes without copying them, as ARGB32 rows of width*4 bytes; copy(rect) then
    // returns an image with its own data that outlives the frame.
    const QImage whole(reinterpret_cast<const uchar *>(frame.pixels.constData()), frame.width, frame.height,
                       frame.width * 4, QImage::Format_ARGB32);
    return whole.copy(rect);
}

bool showsPicture(const CapturedFrame &frame, int seed)
{
    // Brought to the format that part() produces, so like images are compared; the RGB32 source is
    // opaque, so its alpha is 0xff as in a captured frame.
    const QImage expected = picture(seed).convertToFormat(QImage::Format_ARGB32);
    return part(frame, QRect(pictureAt, expected.size())) == expected;
}

bool allOpaque(const CapturedFrame &frame)
{
    // Index 3 is the alpha byte of the first blue, green, red, alpha pixel, and each step of 4
    // moves to the next pixel's alpha.
    for (qsizetype i = 3; i < frame.pixels.size(); i += 4)
        if (uchar(frame.pixels[i]) != 0xff)
            return false;
    return true;
}

// The damage report of another client's drawing may still be on its way.
std::optional<CapturedFrame> nextFrame(XcbScreenCapturer &capturer)
{
    // Polls every 5 ms until a frame comes or five seconds pass; an empty result means no change
    // was reported in that time.
    const QDeadlineTimer deadline(5000);
    std::optional<CapturedFrame> frame = capturer.captureFrame();
    while (!frame && !deadline.hasExpired()) {
        QTest::qWait(5);
        frame = capturer.captureFrame();
    }
    return frame;
}

// Permissions (octal, with the kernel's flags) of the segments this process created.
QList<int> ownSharedMemorySegments()
{
    // When the table can't be opened the list is empty, which the tests read the same as no
    // segments.
    QFile table(QStringLiteral("/proc/sysvipc/shm"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QList<int> perms;
    // Skips the header row.
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // Field 4 is compared with this process's pid, and field 2 is read in base 8 because
        // permissions are written in octal; 0600 with the removal flag set reads as 01600.
        if (fields.size() > 4 && fields[4].toLongLong() == getpid())
            perms.append(fields[2].toInt(nullptr, 8));
    }
    return perms;
}

} // namespace

class XcbScreenCapturerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The shared server resets (and refuses clients for a moment) whenever
    // its last client leaves; this connection keeps it from doing so.
    void initTestCase()
    {
        sharedDesktop = std::make_unique<XDesktop>();
        QVERIFY(sharedDesktop->isConnected());
    }

    void nothingBeforeInitialize()
    {
        XcbScreenCapturer capturer;
        QVERIFY(!capturer.captureFrame());
        QCOMPARE(capturer.lastError(), notInitialized);
    }

    void unreachableDisplay()
    {
        // Nothing answers on this display, so initialize fails, and the failed start leaves the
        // capturer not initialized, as the capture after it shows.
        XcbScreenCapturer capturer(CopyMethod::SharedMemoryWhenAvailable, QStringLiteral(":4093"));
        QVERIFY(!capturer.initialize());
        QCOMPARE(capturer.lastError(), QStringLiteral("Unable to open the X display."));
        QVERIFY(!capturer.captureFrame());
        QCOMPARE(capturer.lastError(), notInitialized);
    }

    void copiesExactPixels_data()
    {
        QTest::addColumn<CopyMethod>("method");
        QTest::addColumn<bool>("sharedMemory");
        // The second column is what usesSharedMemory must report for that method on the shared
        // desktop.
        QTest::newRow("shared memory") << CopyMethod::SharedMemoryWhenAvailable << true;
        QTest::newRow("GetImage") << CopyMethod::GetImage << false;
    }

    void copiesExactPixels()
    {
        QFETCH(CopyMethod, method);
        QFETCH(bool, sharedMemory);
        XDesktop &desktop = *sharedDesktop;
        // Drawn before the capturer starts, so its very first frame must already show it.
        desktop.draw(picture(1), pictureAt);

        XcbScreenCapturer capturer(method);
        QVERIFY2(capturer.initialize(), qPrintable(capturer.lastError()));
        QCOMPARE(capturer.usesSharedMemory(), sharedMemory);
        // capturedAt must not be earlier than this moment, allowing one millisecond of slack.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const std::optional<CapturedFrame> frame = capturer.captureFrame();
        QVERIFY(frame);
        // A full frame of the shared screen is 1366*768*4 = 4,196,352 bytes.
        QCOMPARE(frame->width, 1366);
        QCOMPARE(frame->height, 768);
        QCOMPARE(frame->pixelFormat, 87u);
        QCOMPARE(frame->pixels.size(), 1366 * 768 * 4);
        // Sequence counts frames per capturer and starts at 1.
        QCOMPARE(frame->sequence, 1u);
        QCOMPARE(frame->capturedAt.timeSpec(), Qt::UTC);
        QVERIFY(frame->capturedAt >= before.addMSecs(-1));
        QVERIFY(showsPicture(*frame, 1));
        QVERIFY(allOpaque(*frame));

        // Byte order in memory, spelled out: blue, green, red, alpha.
        desktop.draw(QImage(1, 1, QImage::Format_RGB32), QPoint(0, 0));
        QImage probe(1, 1, QImage::Format_RGB32);
        probe.setPixel(0, 0, qRgb(0x12, 0x34, 0x56));
        desktop.draw(probe, QPoint(5, 7));
        const std::optional<CapturedFrame> next = nextFrame(capturer);
        QVERIFY(next);
        // Pixel (5,7) starts at byte (7*1366+5)*4 = 38,268, and qRgb(0x12,0x34,0x56) reads back as
        // 56 34 12 ff.
        QCOMPARE(next->pixels.mid((7 * 1366 + 5) * 4, 4), QByteArray("\x56\x34\x12\xff", 4));
    }

    void deliversOnlyWhatChanged()
    {
        XDesktop &desktop = *sharedDesktop;
        desktop.draw(picture(2), pictureAt);
        XcbScreenCapturer capturer;
        QVERIFY(capturer.initialize());
        // With damage tracking, a frame comes only when the screen changed since the last one.
        QVERIFY(capturer.usesDamage());
        QCOMPARE(capturer.captureFrame().value().sequence, 1u);
        QVERIFY(!capturer.captureFrame());
        QVERIFY(!capturer.captureFrame());
        // An unchanged screen is not an error: no frame, and lastError stays empty.
        QCOMPARE(capturer.lastError(), QString());

        desktop.draw(picture(3), pictureAt);
        const std::optional<CapturedFrame> changed = nextFrame(capturer);
        QVERIFY(changed);
        QCOMPARE(changed->sequence, 2u);
        QVERIFY(showsPicture(*changed, 3));
        QVERIFY(!capturer.captureFrame());

        // A new start delivers at once and keeps counting.
        QVERIFY(capturer.initialize());
        // Reinitializing delivers a full frame at once and keeps the sequence, so 3 follows 2.
        QCOMPARE(capturer.captureFrame().value().sequence, 3u);
    }

    void sharedMemoryIsPrivateAndTemporary()
    {
        // Precondition: no segment of this process is left over from earlier tests.
        QVERIFY(ownSharedMemorySegments().isEmpty());
        {
            XcbScreenCapturer capturer;
            QVERIFY(capturer.initialize());
            // A second initialize on the same capturer must still leave a single segment, as
            // checked below.
            QVERIFY2(capturer.initialize(), qPrintable(capturer.lastError()));
            QVERIFY(capturer.captureFrame());
            const QList<int> segments = ownSharedMemorySegments();
            QCOMPARE(segments.size(), 1);
            // Owner read and write only in the low nine bits.
            QCOMPARE(segments[0] & 0777, 0600);
            const int markedForRemoval = 01000; // SHM_DEST
            // Marked for removal while still attached, so the kernel frees it when the last
            // attachment ends.
            QVERIFY(segments[0] & markedForRemoval);
        }
        // Destroying the capturer detaches the segment, and with the removal mark it is gone.
        QVERIFY(ownSharedMemorySegments().isEmpty());
    }

    void lostServerNeedsInitialize()
    {
        // A server of its own, so this test can kill it without touching the shared desktop.
        PrivateXServer server;
        QVERIFY(server.start());
        XcbScreenCapturer capturer(CopyMethod::SharedMemoryWhenAvailable, server.display());
        QVERIFY2(capturer.initialize(), qPrintable(capturer.lastError()));
        // The private server's screen is 640 pixels wide.
        QCOMPARE(capturer.captureFrame().value().width, 640);

        server.kill();
        // The first capture after the server dies reports the lost connection and drops the
        // segment; later captures report not initialized until initialize runs again.
        QVERIFY(!capturer.captureFrame());
        QCOMPARE(capturer.lastError(), connectionLost);
        QVERIFY(!capturer.captureFrame());
        QCOMPARE(capturer.lastError(), notInitialized);
        QVERIFY(ownSharedMemorySegments().isEmpty());

        // Restarted on the same display number, so the capturer's display name reaches the new
        // server.
        QVERIFY(server.start({}, server.displayNumber()));
        QVERIFY2(capturer.initialize(), qPrintable(capturer.lastError()));
        const std::optional<CapturedFrame> frame = capturer.captureFrame();
        QVERIFY(frame);
        // The sequence carries on from 1 to 2 across the reconnect.
        QCOMPARE(frame->sequence, 2u);
        // A successful initialize and capture leave the earlier error text in place.
        QCOMPARE(capturer.lastError(), notInitialized);
    }

    void followsScreenSizeChanges()
    {
        PrivateXServer server;
        QVERIFY(server.start());
        // A second client on the private server, so the resize goes through its own connection.
        XDesktop desktop(server.display().toLocal8Bit());
        XcbScreenCapturer capturer(CopyMethod::SharedMemoryWhenAvailable, server.display());
        QVERIFY(capturer.initialize());
        QCOMPARE(capturer.captureFrame().value().width, 640);

        // From 640 wide down to 480x270; the picture drawn afterwards must appear at the same
        // place in the smaller frame.
        QVERIFY(desktop.shrinkScreen(480, 270));
        desktop.draw(picture(5), pictureAt);
        const std::optional<CapturedFrame> frame = nextFrame(capturer);
        QVERIFY2(frame, qPrintable(capturer.lastError()));
        QCOMPARE(QSize(frame->width, frame->height), QSize(480, 270));
        // 480*270*4 = 518,400 bytes.
        QCOMPARE(frame->pixels.size(), 480 * 270 * 4);
        QVERIFY(showsPicture(*frame, 5));
        QVERIFY(capturer.usesSharedMemory());
        // Still one segment after the resize, so the segment for the old size is not left behind.
        QCOMPARE(ownSharedMemorySegments().size(), 1);
    }

    void serverWithoutDamageOrSharedMemory()
    {
        PrivateXServer server;
        // The server runs with the DAMAGE and MIT-SHM extensions disabled.
        QVERIFY(server.start({QStringLiteral("-extension"), QStringLiteral("DAMAGE"), QStringLiteral("-extension"),
                              QStringLiteral("MIT-SHM")}));
        XDesktop desktop(server.display().toLocal8Bit());
        desktop.draw(picture(4), pictureAt);
        XcbScreenCapturer capturer(CopyMethod::SharedMemoryWhenAvailable, server.display());
        QVERIFY(capturer.initialize());
        QVERIFY(!capturer.usesDamage());
        QVERIFY(!capturer.usesSharedMemory());
        // Without damage every capture gives a frame even though nothing changed, counting 1, 2,
        // 3.
        for (quint64 sequence : {1u, 2u, 3u}) {
            const std::optional<CapturedFrame> frame = capturer.captureFrame();
            QVERIFY(frame);
            QCOMPARE(frame->sequence, sequence);
            QVERIFY(showsPicture(*frame, 4));
        }
    }

private:
    // Created once in initTestCase and held until the test object is destroyed.
    std::unique_ptr<XDesktop> sharedDesktop;
};

// Runs every slot of this class and returns QTest's result, non-zero when a test failed.
int runXcbScreenCapturerTest(int argc, char **argv)
{
    XcbScreenCapturerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "xcbscreencapturertest.moc"
