/*
 * Tests FallbackScreenCapturer wrapping a DxgiScreenCapturer over the fake backend, with a
 * StubScreenCapturer as the fallback. init gives each test a fresh log folder, State and capturer,
 * and cleanup destroys the capturer and requires that no fake COM object is left alive. Frames are
 * told apart by width: 3 pixels from duplication, 1 from the stub. The tests cover capture before
 * initialize, start failures that block duplication either for good or only until the next
 * initialize, lost access during capture, and the real platform capturer under Wine.
 */
#include "capture/win/fallbackscreencapturer.h"
#include "clientlogrecords.h"
#include "fakeduplicationbackend.h"
#include "storage/clientlog.h"
#include "stubscreencapturer.h"
#include "winetest.h"

#include <QtTest>

#include <dxgi1_2.h>

using namespace mirel::capture;
using State = FakeDuplicationBackend::State;
using Step = State::StartStep;

class FallbackScreenCapturerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> logFolder;
    // The test shares this State with the backend, so it can script answers and read counts after
    // the capturer takes ownership.
    std::shared_ptr<State> state;
    StubScreenCapturer *stub = nullptr; // owned by the capturer
    std::unique_ptr<FallbackScreenCapturer> capturer;

    QList<QJsonObject> logged(const char *level) const
    {
        // Returns the records at the given level in the capture category, read from this test's
        // log folder.
        return clientLogRecords(logFolder->path(), QString::fromLatin1(level), QStringLiteral("capture"));
    }

    // The fake desktop is three pixels wide, the stub's frames one.
    static bool fromDuplication(const std::optional<CapturedFrame> &frame) { return frame && frame->width == 3; }
    static bool fromFallback(const std::optional<CapturedFrame> &frame) { return frame && frame->width == 1; }

private Q_SLOTS:
    void init()
    {
        logFolder = std::make_unique<QTemporaryDir>();
        // The log is restarted for each test so that counted warnings come only from that test.
        mirel::ClientLog::initialize(logFolder->path());
        state = std::make_shared<State>();
        auto fallback = std::make_unique<StubScreenCapturer>();
        // The raw pointer is kept before ownership moves into the capturer.
        stub = fallback.get();
        capturer = std::make_unique<FallbackScreenCapturer>(
            std::make_unique<DxgiScreenCapturer>(std::make_unique<FakeDuplicationBackend>(state)),
            std::move(fallback));
    }

    void cleanup()
    {
        // The capturer holds its references until it is destroyed, so it must go before the count
        // is checked.
        capturer.reset();
        QCOMPARE(state->liveObjects, 0);
    }

    void captureBeforeInitializeStartsNothing()
    {
        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), QStringLiteral("Desktop duplication is not initialized."));
        // Neither duplication nor the fallback is started by a capture call alone.
        QCOMPARE(state->devicesCreated, 0);
        QCOMPARE(stub->initializations, 0);
    }

    void duplicationIsUsedWhenItStarts()
    {
        QVERIFY(capturer->initialize());
        QVERIFY(fromDuplication(capturer->captureFrame()));
        // A failure other than lost access is reported as an error, without switching to the stub
        // or logging a warning.
        state->acquireResults = {DXGI_ERROR_INVALID_CALL};
        QVERIFY(!capturer->captureFrame());
        QCOMPARE(capturer->lastError(), QStringLiteral("AcquireNextFrame failed: 0x887a0001"));
        QCOMPARE(stub->initializations, 0);
        QVERIFY(logged("warning").isEmpty());
    }

    void startFailuresFallBack_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("reason");
        // lasting tells whether the failure keeps duplication from being tried again at later
        // initialize calls.
        QTest::addColumn<bool>("lasting");

        QTest::newRow("not implemented, as under Wine")
            << Step::Duplicate << quint32(E_NOTIMPL) << "not implemented on this system" << true;
        QTest::newRow("unsupported driver")
            << Step::Duplicate << quint32(DXGI_ERROR_UNSUPPORTED) << "does not support it" << true;
        QTest::newRow("no device") << Step::Device << quint32(E_INVALIDARG) << "could not be used" << true;
        QTest::newRow("no output") << Step::Output << quint32(DXGI_ERROR_NOT_FOUND) << "could not be used" << true;
        QTest::newRow("secure desktop") << Step::Duplicate << quint32(E_ACCESSDENIED) << "secure desktop" << false;
        QTest::newRow("too many duplications")
            << Step::Duplicate << quint32(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) << "too many programs" << false;
        QTest::newRow("disconnected session")
            << Step::Duplicate << quint32(DXGI_ERROR_SESSION_DISCONNECTED) << "remote session is disconnected"
            << false;
    }

    void startFailuresFallBack()
    {
        QFETCH(Step, step);
        QFETCH(quint32, code);
        QFETCH(QString, reason);
        QFETCH(bool, lasting);
        state->failStart(step, HRESULT(code));

        QVERIFY(capturer->initialize());
        // The fallback is initialized exactly once, during the same initialize call.
        QCOMPARE(stub->initializations, 1);
        QVERIFY(fromFallback(capturer->captureFrame()));
        QVERIFY(fromFallback(capturer->captureFrame()));
        // Once the fallback is active, lastError comes from the stub.
        QCOMPARE(capturer->lastError(), QStringLiteral("stub capturer error"));
        const QList<QJsonObject> warnings = logged("warning");
        QCOMPARE(warnings.size(), 1);
        const QString message = warnings[0]["message"].toString();
        QVERIFY2(message.contains(reason) && message.contains(QStringLiteral("GDI")), qPrintable(message));
        QVERIFY(!warnings[0]["error"].toString().isEmpty());

        // Duplication would work now: only a passing reason lets it be tried.
        state->failStart(Step::Duplicate, S_OK);
        QVERIFY(capturer->initialize());
        // A lasting failure leaves devicesCreated at 1 because no second start is attempted; a
        // passing failure brings it to 2 and duplication frames return.
        QCOMPARE(state->devicesCreated, lasting ? 1 : 2);
        QCOMPARE(fromDuplication(capturer->captureFrame()), !lasting);
        // The second initialize logs no further warning in either case.
        QCOMPARE(logged("warning").size(), 1);
    }

    void lostAccessRestartsDuplication_data()
    {
        QTest::addColumn<quint32>("restartResult");
        QTest::addColumn<bool>("restarts");
        // triedAgainLater tells whether a later initialize retries duplication after the restart
        // failed.
        QTest::addColumn<bool>("triedAgainLater");

        QTest::newRow("restarted") << quint32(S_OK) << true << true;
        QTest::newRow("secure desktop") << quint32(E_ACCESSDENIED) << false << true;
        QTest::newRow("driver lost support") << quint32(DXGI_ERROR_UNSUPPORTED) << false << false;
    }

    void lostAccessRestartsDuplication()
    {
        QFETCH(quint32, restartResult);
        QFETCH(bool, restarts);
        QFETCH(bool, triedAgainLater);
        QVERIFY(capturer->initialize());
        QVERIFY(fromDuplication(capturer->captureFrame()));

        // The next acquire reports lost access, and the restart's DuplicateOutput gets the row's
        // answer.
        state->acquireResults = {DXGI_ERROR_ACCESS_LOST};
        state->duplicateResult = HRESULT(restartResult);
        const std::optional<CapturedFrame> frame = capturer->captureFrame();
        // The restart, including a new device, happens within this one captureFrame call.
        QCOMPARE(state->devicesCreated, 2);
        QVERIFY(restarts ? fromDuplication(frame) : fromFallback(frame));
        // A warning is logged only when the capturer falls back to the stub.
        QCOMPARE(logged("warning").size(), restarts ? 0 : 1);

        // Until capture starts again, the fallback keeps the screen.
        state->duplicateResult = S_OK;
        QCOMPARE(fromDuplication(capturer->captureFrame()), restarts);
        // Capturing does not retry duplication, even though it would now succeed.
        QCOMPARE(state->devicesCreated, 2);

        QVERIFY(capturer->initialize());
        QCOMPARE(fromDuplication(capturer->captureFrame()), triedAgainLater);
        // Only a lasting reason such as an unsupported driver stops initialize from creating a
        // third device.
        QCOMPARE(state->devicesCreated, triedAgainLater ? 3 : 2);
    }

    // Against the real platform capturer, duplication under Wine fails with E_NOTIMPL and GDI
    // takes over; a second initialize starts GDI again but neither retries duplication nor warns a
    // second time.
    void platformCapturerUnderWineFallsBackToGdiOnce()
    {
        if (!runsUnderWine())
            QSKIP("Desktop duplication only fails for certain under Wine.");
        const std::unique_ptr<IScreenCapturer> platform = createPlatformScreenCapturer();
        QVERIFY(platform->initialize());
        const std::optional<CapturedFrame> frame = platform->captureFrame();
        QVERIFY2(frame, qPrintable(platform->lastError()));
        QCOMPARE(frame->width, GetSystemMetrics(SM_CXSCREEN));
        QCOMPARE(frame->height, GetSystemMetrics(SM_CYSCREEN));
        QVERIFY(platform->initialize());

        const QList<QJsonObject> warnings = logged("warning");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0]["message"].toString().contains(QStringLiteral("not implemented")),
                 qPrintable(warnings[0]["message"].toString()));
        QCOMPARE(warnings[0]["error"].toString(), QStringLiteral("DuplicateOutput failed: 0x80004001"));
        int gdiStarts = 0;
        for (const QJsonObject &record : logged("info"))
            gdiStarts += record["message"] == QStringLiteral("GDI screen capture initialized.");
        QCOMPARE(gdiStarts, 2);
    }
};

int runFallbackScreenCapturerTest(int argc, char **argv)
{
    FallbackScreenCapturerTest test;
    // qExec returns nonzero when any test slot fails.
    return QTest::qExec(&test, argc, argv);
}

#include "fallbackscreencapturertest.moc"
