/*
 * Tests DxgiScreenCapturer over a fake duplication backend whose shared state the test steers and
 * inspects. The cases cover start failures, what a start keeps and releases, and how acquire
 * errors and timeouts affect lastError and the duplication. They also cover the frame sequence
 * count, reuse of the staging texture, row copying without pitch padding, and release order on
 * destruction. Each case gets a fresh log folder, state and capturer from init(). cleanup()
 * requires the fake to count zero live objects and zero acquires while held.
 */
#include "capture/win/dxgiscreencapturer.h"
#include "clientlogrecords.h"
#include "fakeduplicationbackend.h"
#include "storage/clientlog.h"

#include <QtTest>

#include <dxgi1_2.h>

using namespace mirel::capture;
using State = FakeDuplicationBackend::State;
using Step = State::StartStep;

namespace {

// Device, context and duplication: what a started capturer keeps before its
// first frame makes the staging texture.
constexpr int startedObjects = 3;

// The fake desktop's rows joined end to end, which a frame's pixels must equal once any row
// padding is dropped.
QByteArray desktopBytes(const State &state)
{
    QByteArray bytes;
    for (UINT row = 0; row < state.desktopHeight; ++row)
        bytes += state.desktopRow(row);
    return bytes;
}

} // namespace

class DxgiScreenCapturerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> logFolder;
    // Shared with the fake backend, so the test can still set results and read counters after
    // handing the backend to the capturer.
    std::shared_ptr<State> state;
    std::unique_ptr<DxgiScreenCapturer> capturer;

private Q_SLOTS:
    void init()
    {
        logFolder = std::make_unique<QTemporaryDir>();
        mirel::ClientLog::initialize(logFolder->path());
        state = std::make_shared<State>();
        capturer = std::make_unique<DxgiScreenCapturer>(std::make_unique<FakeDuplicationBackend>(state));
    }

    void cleanup()
    {
        // Destroying the capturer first is what must bring the live objects back to zero.
        capturer.reset();
        QCOMPARE(state->liveObjects, 0);
        QCOMPARE(state->acquiresWhileHeld, 0);
    }

    void captureBeforeInitializeSaysSo()
    {
        // Without initialize() there is no duplication, so capture fails before reaching
        // AcquireNextFrame.
        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), QStringLiteral("Desktop duplication is not initialized."));
        QCOMPARE(state->acquireCalls, 0);
    }

    void initializeFailures_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("error");

        // Where the message carries a code, lastError shows the failing call and the HRESULT in
        // lower-case hex, while lastFailure keeps the raw code.
        QTest::newRow("no hardware device") << Step::Device << quint32(E_INVALIDARG)
                                            << "D3D11CreateDevice failed: 0x80070057";
        QTest::newRow("no output") << Step::Output << quint32(DXGI_ERROR_NOT_FOUND)
                                   << "Unable to enumerate DXGI output for desktop duplication.";
        QTest::newRow("secure desktop") << Step::Duplicate << quint32(E_ACCESSDENIED)
                                        << "DuplicateOutput failed: 0x80070005";
        QTest::newRow("not implemented") << Step::Duplicate << quint32(E_NOTIMPL)
                                         << "DuplicateOutput failed: 0x80004001";
        QTest::newRow("duplication unsupported") << Step::Duplicate << quint32(DXGI_ERROR_UNSUPPORTED)
                                                 << "DuplicateOutput failed: 0x887a0004";
    }

    void initializeFailures()
    {
        QFETCH(Step, step);
        QFETCH(quint32, code);
        QFETCH(QString, error);
        state->failStart(step, HRESULT(code));

        // A failed start keeps no objects and logs no info record, and capture keeps refusing as
        // it did before initialization.
        QVERIFY(!capturer->initialize());
        QCOMPARE(capturer->lastError(), error);
        QCOMPARE(quint32(capturer->lastFailure()), code);
        QCOMPARE(state->liveObjects, 0);
        QVERIFY(clientLogRecords(logFolder->path(), QStringLiteral("info"), QStringLiteral("capture")).isEmpty());

        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), QStringLiteral("Desktop duplication is not initialized."));
        QCOMPARE(state->acquireCalls, 0);
    }

    void initializeKeepsDeviceContextAndDuplicationOnly()
    {
        state->featureLevel = D3D_FEATURE_LEVEL_11_0;
        QVERIFY(capturer->initialize());
        QCOMPARE(state->liveObjects, startedObjects);
        // After a start only the output has been released; device, context and duplication stay
        // live.
        QCOMPARE(state->releasedObjects, QStringList{"output 3"});

        const QList<QJsonObject> logged =
            clientLogRecords(logFolder->path(), QStringLiteral("info"), QStringLiteral("capture"));
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0]["message"].toString(), QStringLiteral("DXGI desktop duplication initialized."));
        QVERIFY(logged[0]["feature_level"].isDouble());
        // The feature level set above is logged as a JSON number, not as text.
        QCOMPARE(logged[0]["feature_level"].toInt(), 45056);

        // A second start lets go of everything the first one made.
        QVERIFY(capturer->initialize());
        QCOMPARE(state->liveObjects, startedObjects);
        // A restart releases the previous duplication, context and device, newest first, and then
        // the output of the new start.
        QCOMPARE(state->releasedObjects,
                 (QStringList{"output 3", "duplication 4", "context 2", "device 1", "output 7"}));
    }

    void timeoutsLeaveLastErrorAsItWas()
    {
        QVERIFY(capturer->initialize());
        // One result is used per acquire: the invalid call sets lastError, and the two timeouts
        // return no frame without changing lastError or dropping the duplication.
        state->acquireResults = {DXGI_ERROR_INVALID_CALL, DXGI_ERROR_WAIT_TIMEOUT, DXGI_ERROR_WAIT_TIMEOUT};
        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), QStringLiteral("AcquireNextFrame failed: 0x887a0001"));

        QVERIFY(!capturer->captureFrame());
        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), QStringLiteral("AcquireNextFrame failed: 0x887a0001"));
        QCOMPARE(state->acquireCalls, 3);
        // No acquire succeeded, so there was no frame to release.
        QCOMPARE(state->framesReleased, 0);
        QVERIFY(capturer->isDuplicating());
    }

    void lostAccessNeedsInitialize()
    {
        QVERIFY(capturer->initialize());
        QVERIFY(capturer->captureFrame());
        // One good capture comes first, so a staging texture exists when access is lost.
        state->acquireResults = {DXGI_ERROR_ACCESS_LOST};

        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(),
                 QStringLiteral("Desktop duplication access was lost. Reinitializing is required."));
        QVERIFY(!capturer->isDuplicating());
        // Losing access releases the duplication and the staging texture but keeps the device and
        // context.
        QCOMPARE(state->liveObjects, 2); // device and context
        QCOMPARE(state->framesReleased, state->framesAcquired);

        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!capturer->captureFrame());
            QCOMPARE(capturer->lastError(), QStringLiteral("Desktop duplication is not initialized."));
        }
        // The two refused captures never called AcquireNextFrame; only the good capture and the
        // lost one did.
        QCOMPARE(state->acquireCalls, 2);

        QVERIFY(capturer->initialize());
        const std::optional<CapturedFrame> frame = capturer->captureFrame();
        QVERIFY(frame);
        // Sequence 2: the count carries over the restart and counts only frames that were
        // delivered.
        QCOMPARE(frame->sequence, quint64(2));
    }

    void sequenceCountsDeliveredFramesOnly()
    {
        QVERIFY(capturer->initialize());
        QCOMPARE(capturer->captureFrame().value().sequence, quint64(1));

        // A timeout, a failed map and a zero-width desktop each return no frame and leave the
        // sequence as it was.
        state->acquireResults = {DXGI_ERROR_WAIT_TIMEOUT};
        QVERIFY(!capturer->captureFrame());
        state->mapResult = E_OUTOFMEMORY;
        QVERIFY(!capturer->captureFrame());
        state->mapResult = S_OK;
        state->desktopWidth = 0;
        QVERIFY(!capturer->captureFrame());
        state->desktopWidth = 3;
        QCOMPARE(capturer->captureFrame().value().sequence, quint64(2));

        // The count goes on across starts.
        QVERIFY(capturer->initialize());
        QCOMPARE(capturer->captureFrame().value().sequence, quint64(3));
    }

    void stagingTextureIsMadeOnceAndReused()
    {
        QVERIFY(capturer->initialize());
        for (int frame = 0; frame < 3; ++frame)
            QVERIFY(capturer->captureFrame());

        // Three frames made a single staging texture, sized like the fake desktop, which is 3 x 2
        // when a case leaves it unset; it is CPU-readable and has no bind flags.
        QCOMPARE(state->stagingDescriptions.size(), 1);
        const D3D11_TEXTURE2D_DESC staging = state->stagingDescriptions[0];
        QCOMPARE(staging.Width, 3u);
        QCOMPARE(staging.Height, 2u);
        QCOMPARE(staging.MipLevels, 1u);
        QCOMPARE(staging.ArraySize, 1u);
        QCOMPARE(staging.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
        QCOMPARE(staging.SampleDesc.Count, 1u);
        QCOMPARE(staging.SampleDesc.Quality, 0u);
        QCOMPARE(staging.Usage, D3D11_USAGE_STAGING);
        QCOMPARE(staging.BindFlags, 0u);
        QCOMPARE(staging.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_READ));
        QCOMPARE(staging.MiscFlags, 0u);
        const QString first = state->copyDestinations[0];
        QVERIFY(first.startsWith(QStringLiteral("staging")));
        // Every copy and every map went to that same texture.
        QCOMPARE(state->copyDestinations, QStringList(3, first));
        QCOMPARE(state->mappedTextures, QStringList(3, first));

        // A restart releases the texture, and the next frame makes a new one that is both copied
        // to and mapped.
        QVERIFY(capturer->initialize());
        QVERIFY(state->releasedObjects.contains(first));
        QVERIFY(capturer->captureFrame());
        QCOMPARE(state->stagingDescriptions.size(), 2);
        QVERIFY(state->copyDestinations.last() != first);
        QCOMPARE(state->mappedTextures.last(), state->copyDestinations.last());
    }

    void rowsAreCopiedWithoutPitchPadding_data()
    {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("rowPitch");

        // Width 3 at 4 bytes per pixel uses 12 of the 16 bytes in each row, so the frame must hold
        // 3 * 4 * 2 = 24 bytes, not 32.
        QTest::newRow("padded rows") << 3u << 2u << 16u;
        QTest::newRow("tight rows") << 3u << 2u << 12u;
        // One pixel wide keeps 4 of every 64 bytes per row.
        QTest::newRow("one pixel wide, wide pitch") << 1u << 3u << 64u;
    }

    void rowsAreCopiedWithoutPitchPadding()
    {
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(uint, rowPitch);
        state->desktopWidth = width;
        state->desktopHeight = height;
        state->rowPitch = rowPitch;
        QVERIFY(capturer->initialize());

        // capturedAt must be a UTC time taken between these two readings.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const std::optional<CapturedFrame> frame = capturer->captureFrame();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QVERIFY(frame);
        QCOMPARE(frame->width, qint32(width));
        QCOMPARE(frame->height, qint32(height));
        QCOMPARE(frame->pixelFormat, 87u);
        QCOMPARE(frame->pixels, desktopBytes(*state));
        QCOMPARE(frame->capturedAt.timeSpec(), Qt::UTC);
        QVERIFY(frame->capturedAt >= before && frame->capturedAt <= after);
        // A delivered frame takes exactly one unmap and one frame release.
        QCOMPARE(state->unmaps, 1);
        QCOMPARE(state->framesReleased, 1);
    }

    void failuresGiveTheFrameBack_data()
    {
        QTest::addColumn<quint32>("queryResult");
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<quint32>("stagingResult");
        QTest::addColumn<quint32>("mapResult");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("keptObjects");

        const quint32 ok = S_OK;
        QTest::newRow("texture query fails") << quint32(E_NOINTERFACE) << 3u << 2u << ok << ok
                                             << "Unable to read duplicated desktop texture." << startedObjects;
        // A desktop with no width or no height returns no frame without setting any error, so
        // lastError stays empty.
        QTest::newRow("no width") << ok << 0u << 2u << ok << ok << QString() << startedObjects;
        QTest::newRow("no height") << ok << 3u << 0u << ok << ok << QString() << startedObjects;
        QTest::newRow("staging texture fails") << ok << 3u << 2u << quint32(E_OUTOFMEMORY) << ok
                                               << "Unable to create staging texture: 0x8007000e" << startedObjects;
        // A failed map leaves behind the staging texture just made for it, one object more than a
        // start keeps.
        QTest::newRow("map fails") << ok << 3u << 2u << ok << quint32(DXGI_ERROR_DEVICE_REMOVED)
                                   << "Unable to map duplicated frame: 0x887a0005" << startedObjects + 1;
    }

    void failuresGiveTheFrameBack()
    {
        QFETCH(quint32, queryResult);
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(quint32, stagingResult);
        QFETCH(quint32, mapResult);
        QFETCH(QString, error);
        QFETCH(int, keptObjects);
        QVERIFY(capturer->initialize());
        state->queryTextureResult = HRESULT(queryResult);
        state->desktopWidth = width;
        state->desktopHeight = height;
        state->createTextureResult = HRESULT(stagingResult);
        state->mapResult = HRESULT(mapResult);

        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), error);
        // Whichever step fails, the acquired frame is released, and nothing was ever mapped, so
        // nothing is unmapped.
        QCOMPARE(state->framesAcquired, 1);
        QCOMPARE(state->framesReleased, 1);
        QCOMPARE(state->liveObjects, keptObjects);
        QCOMPARE(state->unmaps, 0);

        // The next frame goes through once the fault is gone.
        state->queryTextureResult = S_OK;
        state->desktopWidth = 3;
        state->desktopHeight = 2;
        state->createTextureResult = S_OK;
        state->mapResult = S_OK;
        const std::optional<CapturedFrame> frame = capturer->captureFrame();
        QVERIFY(frame);
        // Sequence 1: the failed capture delivered nothing.
        QCOMPARE(frame->sequence, quint64(1));
        QCOMPARE(capturer->lastError(), error); // a success clears nothing
    }

    void destructionReleasesStagingDuplicationContextDevice()
    {
        QVERIFY(capturer->initialize());
        QVERIFY(capturer->captureFrame());
        QCOMPARE(state->liveObjects, startedObjects + 1);
        capturer.reset();
        QCOMPARE(state->liveObjects, 0);
        // The last four releases run staging texture, duplication, context, device: the reverse of
        // the order they were made in.
        QCOMPARE(state->releasedObjects.mid(state->releasedObjects.size() - 4),
                 (QStringList{"staging 7", "duplication 4", "context 2", "device 1"}));
    }
};

int runDxgiScreenCapturerTest(int argc, char **argv)
{
    DxgiScreenCapturerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dxgiscreencapturertest.moc"
