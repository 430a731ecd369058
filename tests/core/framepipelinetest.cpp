/*
 * Tests the frame pipeline at two levels: the pure functions that choose between a patch and a
 * full frame and map quality names to settings, the RemoteFrameComposer that rebuilds a picture
 * from received payloads and refuses malformed or oversized ones, and a SessionController host
 * driven by a scripted capturer and a recording channel. The helpers in the anonymous namespace
 * build payloads and JPEGs, including ones whose headers announce huge sizes. Each composer test
 * first applies a valid full frame, then checks that later payloads patch, replace or leave that
 * picture as expected. The controller tests hand the fakes to a ControllerFixture and keep plain
 * references so they can drive the fakes after ownership moves.
 */
#include "capture/jpegcodec.h"
#include "controllerfixture.h"
#include "core/framedecision.h"
#include "core/qualitymode.h"
#include "core/remoteframecomposer.h"
#include "scriptedservices.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <sys/resource.h>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;
using network::SignalingMessageType;

using RectList = QList<QRect>;
using OptionalRect = std::optional<QRect>;
// Lets QTest data columns and QCOMPARE carry std::optional<QRect> values, which the expected-patch
// column needs.
Q_DECLARE_METATYPE(OptionalRect)

namespace {

// Something like a desktop: a gradient with a few window-like boxes.
QImage desktopImage(int width, int height)
{
    // ARGB32 with a gradient and two boxes gives the encoder and the dirty-block search real
    // structure instead of one flat colour.
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(20, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(width / 8, height / 8, width / 3, height / 3, QColor(240, 240, 240));
    painter.fillRect(width / 2, height / 2, width / 4, height / 5, QColor(30, 30, 30));
    return image;
}

// Builds a screen-frame message the way the host sends it. The image is JPEG-encoded at quality 80
// and base64-encoded, so composer tests go through the same decoding path as live frames.
QJsonObject framePayload(const QImage &image, const char *kind, int frameWidth, int frameHeight, int x = 0, int y = 0)
{
    return {{QStringLiteral("session_id"), QStringLiteral("s-1")},
            {QStringLiteral("image_format"), QStringLiteral("JPG")},
            {QStringLiteral("frame_kind"), QLatin1String(kind)},
            {QStringLiteral("frame_width"), frameWidth},
            {QStringLiteral("frame_height"), frameHeight},
            {QStringLiteral("patch_x"), x},
            {QStringLiteral("patch_y"), y},
            {QStringLiteral("image_base64"), QString::fromLatin1(capture::JpegCodec::encode(image, 80)->toBase64())}};
}

// A real JPEG whose header claims another size: what a decoder allocates
// for is decided by these bytes alone.
QByteArray claimingSize(QByteArray jpeg, int width, int height)
{
    // Finds the baseline start-of-frame marker. Under the JPEG standard, the bytes after it are
    // two length bytes and one precision byte, then the height and the width, each as two
    // big-endian bytes.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    // Without a baseline frame header there is nothing to rewrite, and an empty array is returned.
    if (sof < 0)
        return {};
    // Overwrites only the size fields and leaves the scan data alone, so the header and the
    // compressed data disagree.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// A complete, valid grey JPEG of any size in about width * height / 256
// bytes: one component, every block "DC unchanged, end of block", coded with
// one-symbol Huffman tables as two zero bits.
QByteArray uniformGreyJpeg(int width, int height)
{
    // A JPEG segment's length field counts its own two bytes plus the body, hence the +2.
    auto segment = [](char marker, const QByteArray &body) {
        const int length = int(body.size()) + 2;
        return QByteArray("\xFF", 1) + marker + char(length >> 8) + char(length & 0xFF) + body;
    };
    const QByteArray oneSymbolTable = QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, '\0');
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += segment('\xDB', QByteArray(1, '\0') + QByteArray(64, '\x01'));
    jpeg += segment('\xC0', QByteArray("\x08", 1) + char(height >> 8) + char(height & 0xFF) + char(width >> 8)
                                + char(width & 0xFF) + QByteArray("\x01\x01\x11\x00", 4));
    jpeg += segment('\xC4', QByteArray(1, '\x00') + oneSymbolTable);
    jpeg += segment('\xC4', QByteArray(1, '\x10') + oneSymbolTable);
    jpeg += segment('\xDA', QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    // Each 8x8 block costs two bits. For 64 x 40 that is 8 * 5 = 40 blocks, 80 bits and 10 bytes.
    // For 16384 x 16384 it is 2048 * 2048 blocks, 8388608 bits and exactly 1 MiB of scan data.
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    // The bit count is rounded up to whole bytes, and zero bytes supply the two zero bits that
    // code each block.
    jpeg += QByteArray((blocks * 2 + 7) / 8, '\0');
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// The most memory this process has ever held, in KiB.
qint64 peakResidentKiB()
{
    // ru_maxrss is a high-water mark that never falls, so callers compare readings taken before
    // and after an action.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class FramePipelineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives dirty rectangles, frame size, time of the last full frame, patches sent since
    // then, whether a previous frame exists, the current time, and the expected patch rectangle or
    // none. The rows bracket the limits: 54 % of the frame area still patches and 55 % does not,
    // 17 patches pass and 18 do not, and 2200 ms since the last full frame passes and 2201 ms does
    // not.
    void patchOrFullFrame_data()
    {
        // One shared "now" keeps every time offset exact, so the 2200 and 2201 ms rows do not
        // depend on how long the test takes to run.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::addColumn<RectList>("dirty");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QDateTime>("lastFull");
        QTest::addColumn<int>("patches");
        QTest::addColumn<bool>("hasPrevious");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<OptionalRect>("patch");
        const QSize hd(1366, 768);
        const QDateTime recent = now.addMSecs(-500);
        QTest::newRow("first frame") << RectList{QRect(0, 0, 48, 48)} << hd << QDateTime() << 0 << false << now << OptionalRect();
        QTest::newRow("one block") << RectList{QRect(96, 48, 48, 48)} << hd << recent << 0 << true << now
                                   << OptionalRect(QRect(96, 48, 48, 48));
        // The bounding box of the two corner blocks covers the whole 1366 x 768 frame, so the area
        // limit rules out a patch.
        QTest::newRow("opposite corners span")
            << RectList{QRect(0, 0, 48, 48), QRect(1344, 720, 22, 48)} << hd << recent << 0 << true << now << OptionalRect();
        // Separate dirty blocks merge into one bounding rectangle, from (0,0) to (528,288). That
        // is 152064 of 1049088 pixels, about 14.5 %, so a patch is still chosen.
        QTest::newRow("two blocks apart")
            << RectList{QRect(0, 0, 48, 48), QRect(480, 240, 48, 48)} << hd << recent << 3 << true << now
            << OptionalRect(QRect(0, 0, 528, 288));
        QTest::newRow("just under 55 %") << RectList{QRect(0, 0, 100, 54)} << QSize(100, 100) << recent << 0 << true << now
                                         << OptionalRect(QRect(0, 0, 100, 54));
        QTest::newRow("55 % exactly") << RectList{QRect(0, 0, 100, 55)} << QSize(100, 100) << recent << 0 << true << now
                                      << OptionalRect();
        QTest::newRow("after 18 patches") << RectList{QRect(0, 0, 48, 48)} << hd << recent << 18 << true << now << OptionalRect();
        QTest::newRow("17 patches") << RectList{QRect(0, 0, 48, 48)} << hd << recent << 17 << true << now
                                    << OptionalRect(QRect(0, 0, 48, 48));
        QTest::newRow("2200 ms later") << RectList{QRect(0, 0, 48, 48)} << hd << now.addMSecs(-2200) << 0 << true << now
                                       << OptionalRect(QRect(0, 0, 48, 48));
        QTest::newRow("2201 ms later") << RectList{QRect(0, 0, 48, 48)} << hd << now.addMSecs(-2201) << 0 << true << now
                                       << OptionalRect();
        QTest::newRow("nothing changed") << RectList{} << hd << recent << 0 << true << now << OptionalRect();
    }

    void patchOrFullFrame()
    {
        QFETCH(RectList, dirty);
        QFETCH(QSize, frame);
        QFETCH(QDateTime, lastFull);
        QFETCH(int, patches);
        QFETCH(bool, hasPrevious);
        QFETCH(QDateTime, now);
        QFETCH(OptionalRect, patch);
        // The last-full time and the patch count are passed together as one brace-initialised
        // argument.
        QCOMPARE(choosePatch(dirty, frame, {lastFull, patches}, now, hasPrevious), patch);
    }

    void qualityModes()
    {
        // Input is trimmed and upper-cased, and an unknown name such as "4K" falls back to "Auto".
        QCOMPARE(normalizeQualityMode(QStringLiteral("  full hd ")), QStringLiteral("FULL HD"));
        QCOMPARE(normalizeQualityMode(QStringLiteral("hq")), QStringLiteral("HQ"));
        QCOMPARE(normalizeQualityMode(QStringLiteral("4K")), QStringLiteral("Auto"));
        const QualitySettings hd = qualitySettings(QStringLiteral("HD"));
        // The list wrapper compares all three settings in one QCOMPARE, so a failure prints every
        // value.
        QCOMPARE((QList<int>{hd.maxFrameWidth, hd.jpegQuality, hd.captureIntervalMs}), (QList<int>{1280, 68, 72}));
        const QualitySettings automatic = qualitySettings(QStringLiteral("Auto"));
        QCOMPARE((QList<int>{automatic.maxFrameWidth, automatic.jpegQuality, automatic.captureIntervalMs}),
                 (QList<int>{1366, 60, 85}));
    }

    // After a blue full frame, a red 48 x 48 patch at (48,48) should colour only the lower-right
    // quarter. The tolerance of 12 absorbs JPEG loss.
    void composition()
    {
        RemoteFrameComposer composer;
        QVERIFY(composer.apply(framePayload(solid(96, 96, Qt::blue), "full", 96, 96)));
        QVERIFY(composer.apply(framePayload(solid(48, 48, Qt::red), "patch", 96, 96, 48, 48)));
        QCOMPARE(composer.image().size(), QSize(96, 96));
        QVERIFY(qAbs(qRed(composer.image().pixel(70, 70)) - 255) < 12);
        QVERIFY(qAbs(qBlue(composer.image().pixel(10, 10)) - 255) < 12);
        // A patch for another frame size stands on its own until the next full frame.
        QVERIFY(composer.apply(framePayload(solid(48, 48, Qt::green), "patch", 200, 100, 0, 0)));
        // The mismatched patch replaces the picture with the bare 48 x 48 image instead of being
        // pasted into the old 96 x 96 one.
        QCOMPARE(composer.image().size(), QSize(48, 48));
        QVERIFY(composer.apply(framePayload(solid(96, 96, Qt::blue), "full", 96, 96)));
        QCOMPARE(composer.image().size(), QSize(96, 96));
    }

    // Every row starts from a valid 96 x 96 patch payload and breaks one field. The broken fields
    // are image bytes, frame dimensions, patch position, image format, an image larger than its
    // frame, and a header size that exceeds the limit.
    void untrustedFramesAreDropped_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        const QByteArray jpeg = *capture::JpegCodec::encode(solid(48, 48, Qt::red), 80);
        auto withImage = [](QJsonObject payload, const QString &base64) {
            payload.insert(QStringLiteral("image_base64"), base64);
            return payload;
        };
        // (48,48) is the last in-bounds position for a 48 x 48 patch in a 96 x 96 frame. (60,48)
        // puts its right edge at 108, beyond the frame.
        const QJsonObject patch = framePayload(solid(48, 48, Qt::red), "patch", 96, 96, 48, 48);
        auto patchAt = [&](int x, int y) {
            QJsonObject moved = patch;
            moved.insert(QStringLiteral("patch_x"), x);
            moved.insert(QStringLiteral("patch_y"), y);
            return moved;
        };
        QJsonObject hugeFrame = patch;
        hugeFrame.insert(QStringLiteral("frame_width"), 1 << 30);
        QJsonObject negativeFrame = patch;
        negativeFrame.insert(QStringLiteral("frame_height"), -96);
        QJsonObject otherFormat = patch;
        otherFormat.insert(QStringLiteral("image_format"), QStringLiteral("PNG"));
        QTest::newRow("bad base64") << withImage(patch, QStringLiteral("not*base64!"));
        QTest::newRow("truncated jpeg") << withImage(patch, QString::fromLatin1(jpeg.left(jpeg.size() / 2).toBase64()));
        QTest::newRow("not an image") << withImage(patch, QString::fromLatin1(QByteArray("hello").toBase64()));
        QTest::newRow("no image") << withImage(patch, QString());
        QTest::newRow("absurd frame width") << hugeFrame;
        QTest::newRow("negative frame height") << negativeFrame;
        QTest::newRow("negative patch position") << patchAt(-48, 0);
        QTest::newRow("patch beyond the frame") << patchAt(60, 48);
        QTest::newRow("other image format") << otherFormat;
        QJsonObject beyond8K = patch;
        // 7680 is accepted elsewhere in this test, so 7681 is the first width over the limit.
        beyond8K.insert(QStringLiteral("frame_width"), 7681);
        QTest::newRow("frame wider than 8K") << beyond8K;
        QTest::newRow("image larger than its frame") << framePayload(solid(128, 128, Qt::red), "full", 96, 96);
        QJsonObject giant = framePayload(solid(48, 48, Qt::red), "full", 7680, 4320);
        // The frame fields announce 7680 x 4320, within the limit, but the JPEG header claims
        // 16384 x 16384. Only the header decides what a decoder would allocate.
        QTest::newRow("header claims 16384 x 16384")
            << withImage(giant, QString::fromLatin1(claimingSize(jpeg, 16384, 16384).toBase64()));
    }

    void untrustedFramesAreDropped()
    {
        QFETCH(QJsonObject, payload);
        // A fresh composer per row, so a refusal in one row cannot affect the picture in another.
        RemoteFrameComposer composer;
        QVERIFY(composer.apply(framePayload(solid(96, 96, Qt::blue), "full", 96, 96)));
        const QImage before = composer.image();
        QVERIFY(!composer.apply(payload));
        // A refused payload must leave the picture exactly as it was.
        QCOMPARE(composer.image(), before);
        // A valid patch still applies after the refusal, so the composer keeps a usable state.
        QVERIFY(composer.apply(framePayload(solid(48, 48, Qt::red), "patch", 96, 96, 48, 48)));
    }

    // These are real, fully decodable 16384 x 16384 JPEGs of only 1 MiB, refused without
    // allocating the 1 GiB of pixels (16384 * 16384 * 4 bytes) that decoding would need.
    void giantDecodableFramesAreRefusedUnallocated()
    {
        // The generator makes JPEGs the decoder takes whole.
        QCOMPARE(capture::JpegCodec::decode(uniformGreyJpeg(64, 40)).size(), QSize(64, 40));
        const QString giant = QString::fromLatin1(uniformGreyJpeg(16384, 16384).toBase64());
        // This payload announces the same size as its header. The next one announces a frame
        // within 8K but carries the same oversized image, so both the frame check and the image
        // check are exercised.
        QJsonObject asAnnounced = framePayload(solid(8, 8, Qt::red), "full", 16384, 16384);
        asAnnounced.insert(QStringLiteral("image_base64"), giant);
        QJsonObject within8K = framePayload(solid(8, 8, Qt::red), "full", 7680, 4320);
        within8K.insert(QStringLiteral("image_base64"), giant);

        RemoteFrameComposer composer;
        // Taken after the base64 strings are built, so only what apply() allocates can raise the
        // peak.
        const qint64 peakBefore = peakResidentKiB();
        QVERIFY(!composer.apply(asAnnounced));
        QVERIFY(!composer.apply(within8K));
        // Decoding would have needed 1 GiB of pixels.
        QVERIFY2(peakResidentKiB() - peakBefore < 64 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 MiB").arg((peakResidentKiB() - peakBefore) / 1024)));
    }

    void hostSendsFullFramesAndPatches()
    {
        ControllerFixture fixture;
        // References are taken before the unique_ptrs move into SessionServices, so the test can
        // still queue images and read sent messages afterwards.
        auto capturer = std::make_unique<ScriptedCapturer>();
        auto channel = std::make_unique<RecordingChannel>();
        ScriptedCapturer &screen = *capturer;
        RecordingChannel &link = *channel;
        SessionServices services{std::move(channel), std::move(capturer), input::createPlatformInputInjector()};
        auto &host = fixture.start(std::move(services));
        host.initialize();
        QTRY_VERIFY(link.isConnected());

        // A 2560-wide desktop goes out 1366 wide in "Auto".
        screen.queue(desktopImage(2560, 1440));
        QSignalSpy activated(&host, &SessionController::hostSessionActivated);
        link.deliver(SignalingMessageType::IncomingRequest, {{QStringLiteral("session_id"), QStringLiteral("s-1")},
                                                             {QStringLiteral("viewer_device_id"), QStringLiteral("555 000 111")}});
        host.approveIncomingRequest(QStringLiteral("s-1"), defaultRequestedPermissions(), 10);
        QTRY_COMPARE(activated.size(), 1);
        // Capture is initialised once, on approval.
        QCOMPARE(screen.initializeCalls, 1);
        QTRY_COMPARE(link.sentOfType(SignalingMessageType::ScreenFrame).size(), 1);
        QJsonObject frame = link.sentOfType(SignalingMessageType::ScreenFrame).last();
        QCOMPARE(frame.value(QStringLiteral("frame_kind")).toString(), QStringLiteral("full"));
        QCOMPARE(frame.value(QStringLiteral("frame_width")).toInt(), 1366);
        QCOMPARE(frame.value(QStringLiteral("frame_height")).toInt(), 768);
        QCOMPARE(frame.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-1"));
        QCOMPARE(frame.value(QStringLiteral("image_format")).toString(), QStringLiteral("JPG"));

        // At the stream's own size, a one-pixel change goes out as its 48 x 48 block.
        QImage screenImage = desktopImage(1366, 768);
        screen.queue(screenImage);
        QTRY_COMPARE(link.sentOfType(SignalingMessageType::ScreenFrame).size(), 2);
        // Pixel (100,50) lies in the 48-pixel grid block at (96,48), since 100 / 48 = 2 and 50 /
        // 48 = 1. That is why the patch rectangle expected below is (96,48,48,48).
        screenImage.setPixel(100, 50, qRgb(255, 0, 0));
        screen.queue(screenImage);
        QTRY_COMPARE(link.sentOfType(SignalingMessageType::ScreenFrame).size(), 3);
        frame = link.sentOfType(SignalingMessageType::ScreenFrame).last();
        QCOMPARE(frame.value(QStringLiteral("frame_kind")).toString(), QStringLiteral("patch"));
        QCOMPARE((QList<int>{frame.value(QStringLiteral("patch_x")).toInt(), frame.value(QStringLiteral("patch_y")).toInt(),
                             frame.value(QStringLiteral("width")).toInt(), frame.value(QStringLiteral("height")).toInt()}),
                 (QList<int>{96, 48, 48, 48}));

        // An unchanged screen sends nothing.
        screen.queue(screenImage);
        // Waits until the capturer has handed out the queued image, then gives the host 200 ms in
        // which it must send nothing.
        QTRY_VERIFY(screen.frames.empty());
        QTest::qWait(200);
        QCOMPARE(link.sentOfType(SignalingMessageType::ScreenFrame).size(), 3);

        // While more than 1 MiB waits in the link, the capturer is not even asked.
        link.pending = 1048577;
        // The first wait lets any capture already under way finish before the call count is
        // sampled.
        QTest::qWait(150);
        const int calls = screen.captureCalls;
        QTest::qWait(300);
        QCOMPARE(screen.captureCalls, calls);
        link.pending = 0;
        // Once the backlog clears, capturing resumes.
        QTRY_VERIFY(screen.captureCalls > calls);
    }

    // When the capturer fails to initialise, the host logs the error, reports it through
    // stateChanged, and stays Connected instead of dropping the session.
    void failedCaptureStartKeepsTheSession()
    {
        ControllerFixture fixture;
        auto capturer = std::make_unique<ScriptedCapturer>();
        // The scripted capturer's initialize() result is set to failure.
        capturer->initializeResult = false;
        auto channel = std::make_unique<RecordingChannel>();
        RecordingChannel &link = *channel;
        auto &host = fixture.start({std::move(channel), std::move(capturer), input::createPlatformInputInjector()});
        host.initialize();
        QTRY_VERIFY(link.isConnected());
        QSignalSpy states(&host, &SessionController::stateChanged);
        link.deliver(SignalingMessageType::IncomingRequest, {{QStringLiteral("session_id"), QStringLiteral("s-1")}});
        host.approveIncomingRequest(QStringLiteral("s-1"), PermissionSet(), 10);
        QTRY_VERIFY(!fixture.logLines(QStringLiteral("DXGI capture initialization failed.")).isEmpty());
        QCOMPARE(fixture.logLines(QStringLiteral("DXGI capture initialization failed.")).first()
                     .value(QStringLiteral("error")).toString(), QStringLiteral("scripted failure"));
        // The second argument of the last stateChanged emission carries the message shown to the
        // user.
        QCOMPARE(states.last().at(1).toString(), QStringLiteral("Screen capture failed to initialize."));
        QCOMPARE(host.state(), SessionState::Connected);
    }
};

// Runs every test slot of FramePipelineTest with the given command line and returns QTest's
// result.
int runFramePipelineTest(int argc, char **argv)
{
    FramePipelineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "framepipelinetest.moc"
