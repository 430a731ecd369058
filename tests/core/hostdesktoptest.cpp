/*
 * Runs end-to-end session tests on the test's X server. A host client uses the real X11 capturer
 * and XTest injector, and a viewer client reaches it through the real server process. A RelayProxy
 * sits between the clients and the server and strips the end-to-end offer from incoming requests,
 * so frames and input travel in the clear and stay readable. init() builds the server, relay and
 * both clients before each test, and cleanup() tears them down viewer first, server last. Each
 * test connects a session with connectSession(), then draws on the X desktop or sends viewer
 * input, and checks what the viewer receives or what an XTestWindow sees.
 */
#include "../capture/xdesktop.h"
#include "controllerfixture.h"
#include "relayproxy.h"
#include "network/isignalingclient.h"
#include "serverprocess.h"
#include "testsuites.h"
#include "inputevents.h"
#include "xtestwindow.h"

#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <xcb/xcb.h>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;
using input::InputEvent;

namespace {

// A desktop with shapes and edges, so a wrong or misplaced picture shows.
QImage knownDesktop(int width, int height)
{
    // Four distinct regions with hard edges, so a shifted, scaled or wrong picture raises the mean
    // difference well above the threshold of 6.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor(10, 40, 90));
    gradient.setColorAt(1, QColor(90, 160, 220));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(80, 60, 500, 300, QColor(245, 245, 245));
    painter.fillRect(700, 400, 400, 250, QColor(40, 40, 40));
    painter.fillRect(1200, 80, 120, 600, QColor(200, 40, 40));
    return image;
}

// Mean absolute difference per channel, the second image scaled to the first.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both images are converted to RGB32 so the scanlines can be read as QRgb. The second image is
    // scaled to the first so frames at a different resolution can still be compared.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32).scaled(left.size());
    qint64 total = 0;
    for (int y = 0; y < left.height(); ++y) {
        const QRgb *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const QRgb *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            total += qAbs(qRed(l[x]) - qRed(r[x])) + qAbs(qGreen(l[x]) - qGreen(r[x])) + qAbs(qBlue(l[x]) - qBlue(r[x]));
    }
    // Divides by three channels times the pixel count, giving an average in 0 to 255 per channel.
    return double(total) / (3.0 * left.width() * left.height());
}

} // namespace

// A host controller with the real X11 capturer and XTest injector on the
// test's X server, a viewer controller, and the real server between them.
class HostDesktopTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RelayProxy> relay;
    std::unique_ptr<TestClient> host;
    std::unique_ptr<TestClient> viewer;
    QTemporaryDir logDir;
    // ScreenFrame payloads as they arrive on the viewer's signalling channel, in order. init()
    // clears them for each test.
    QList<QJsonObject> framesSeen;

    SessionController &hostController() { return *host->controller; }
    SessionController &viewerController() { return *viewer->controller; }
    QString viewerSessionId() const
    {
        // Uses the last session_started audit event, so after several sessions it returns the
        // newest one.
        return viewer->auditEvents(QStringLiteral("session_started")).last().value(QStringLiteral("session_id")).toString();
    }

    // Returns false as soon as any step times out. Both clients must first appear online at the
    // server, then the viewer asks for the host, the host approves the first request with the
    // given permissions, and the viewer's activation is awaited along with the host's Connected
    // state.
    bool connectSession(const PermissionSet &granted)
    {
        QSignalSpy requests(&hostController(), &SessionController::incomingRequestAvailable);
        QSignalSpy activated(&viewerController(), &SessionController::viewerSessionActivated);
        if (!QTest::qWaitFor([&] { return server->output().count("Device online.") >= 2; }, 10000))
            return false;
        viewerController().requestOutgoingConnection(hostController().deviceId());
        if (!requests.wait(10000))
            return false;
        hostController().approveIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId, granted, 10);
        return activated.wait(10000)
               && QTest::qWaitFor([&] { return hostController().state() == SessionState::Connected; }, 5000);
    }

    // Polls the spy's newest frame for up to 10 s. It returns the last frame seen even if the
    // predicate never held, or a null image if none arrived, so callers must check the result
    // themselves.
    QImage waitForFrame(QSignalSpy &frames, const std::function<bool(const QImage &)> &wanted)
    {
        QImage latest;
        (void)QTest::qWaitFor([&] {
            if (!frames.isEmpty())
                latest = frames.last().at(0).value<QImage>();
            return !latest.isNull() && wanted(latest);
        }, 10000);
        return latest;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(), qPrintable(server->lastError()));
        // What these tests look at is the desktop, not the encryption: the
        // relay takes the viewer's key offer out and both sides allow a
        // session in the clear, so the frames and events stay readable.
        relay = std::make_unique<RelayProxy>(server->baseUrl());
        // Only incoming_request messages are changed; everything else passes through as a single
        // unchanged message.
        relay->setRewrite([](RelayProxy::Direction, const QString &message) -> QList<QString> {
            if (RelayProxy::typeOf(message) != QLatin1String("incoming_request"))
                return {message};
            return {RelayProxy::withPayload(message, [](QJsonObject &payload) { payload.remove(QStringLiteral("e2e")); })};
        });
        // Set before the clients are created, so both of them connect through the relay rather
        // than to the server directly.
        TestClient::pointClientAt(relay->baseUrl().toString());
        host = std::make_unique<TestClient>();
        viewer = std::make_unique<TestClient>();
        // Without this both clients would insist on the stripped encryption offer and refuse the
        // session.
        host->allowUnencryptedSessions = viewer->allowUnencryptedSessions = true;
        ClientLog::initialize(logDir.path());
        host->startAndInitialize();
        viewer->startAndInitialize();
        framesSeen.clear();
        auto *viewerLink = viewerController().findChild<network::SignalingChannel *>();
        // Watches the viewer's channel so tests can read the raw frame fields (kind, patch
        // position, size), which the composed image no longer shows.
        connect(viewerLink, &network::SignalingChannel::messageReceived, this, [this](const network::SignalingMessage &m) {
            if (m.type == network::SignalingMessageType::ScreenFrame)
                framesSeen << m.payload;
        });
    }

    void cleanup()
    {
        // Clients go first so they shut down while the relay and server are still there.
        viewer.reset();
        host.reset();
        relay.reset();
        server.reset();
    }

    void viewerSeesTheHostScreen()
    {
        XDesktop painter;
        QVERIFY(painter.isConnected());
        const QImage desktop = knownDesktop(1366, 768);
        painter.draw(desktop, QPoint(0, 0));

        QSignalSpy frames(&viewerController(), &SessionController::remoteFrameUpdated);
        QVERIFY(connectSession(defaultRequestedPermissions()));
        // Waits for a frame close enough to the drawn desktop, since early frames may predate the
        // drawing.
        QImage shown = waitForFrame(frames, [&](const QImage &image) { return meanDifference(desktop, image) < 6; });
        QCOMPARE(shown.size(), QSize(1366, 768));
        QVERIFY2(meanDifference(desktop, shown) < 6, qPrintable(QString::number(meanDifference(desktop, shown))));
        QCOMPARE(framesSeen.first().value(QStringLiteral("frame_kind")).toString(), QStringLiteral("full"));

        // A change in one area arrives as a patch and shows in the composed picture.
        const int before = framesSeen.size();
        QImage square(40, 40, QImage::Format_RGB32);
        square.fill(Qt::black);
        // The square covers x 300 to 339, which falls in the 48-pixel blocks starting at 288 and
        // 336. That gives a patch at most 96 wide at a multiple of 48, and (320,220) lies inside
        // the square.
        painter.draw(square, QPoint(300, 200));
        QImage changed = waitForFrame(frames, [](const QImage &image) { return qGray(image.pixel(320, 220)) < 30; });
        QVERIFY(qGray(changed.pixel(320, 220)) < 30);
        QVERIFY(framesSeen.size() > before);
        const QJsonObject patch = framesSeen.at(before);
        QCOMPARE(patch.value(QStringLiteral("frame_kind")).toString(), QStringLiteral("patch"));
        QCOMPARE(patch.value(QStringLiteral("patch_x")).toInt() % 48, 0);
        QVERIFY(patch.value(QStringLiteral("width")).toInt() <= 96);

        // The viewer's quality choice sets the host's frame width.
        viewerController().setQualityMode(QStringLiteral("HD"));
        QTRY_COMPARE(hostController().appliedQualityMode(), QStringLiteral("HD"));
        QTest::qWait(2300); // the next change comes after the full-frame interval
        painter.draw(knownDesktop(1366, 768), QPoint(0, 0));
        QImage scaled = waitForFrame(frames, [](const QImage &image) { return image.width() == 1280; });
        QCOMPARE(scaled.width(), 1280);
    }

    void viewerInputActsOnTheHostDesktop()
    {
        XTestWindow window;
        QVERIFY(window.isReady());
        QSignalSpy control(&viewerController(), &SessionController::remoteControlPermissionChanged);
        QVERIFY(connectSession(defaultRequestedPermissions()));
        QCOMPARE(control.last().at(0).toBool(), true);
        window.discardEvents();

        // A click lands on the pixel the viewer pointed at.
        viewerController().sendInputEvent(pointerMove(0.5, 0.25));
        viewerController().sendInputEvent(buttonEvent(input::MouseButton::Left, true, 0.5, 0.25));
        viewerController().sendInputEvent(buttonEvent(input::MouseButton::Left, false, 0.5, 0.25));
        QList<ReceivedEvent> click = window.takeEvents(5, 5000);
        // Motion events from the pointer move are dropped so only the press and release remain.
        click.removeIf([](const ReceivedEvent &e) { return e.type == XCB_MOTION_NOTIFY; });
        QCOMPARE(click.size(), 2);
        QCOMPARE(click[0].type, quint8(XCB_BUTTON_PRESS));
        QCOMPARE(click[0].detail, quint8(1));
        QCOMPARE((QList<int>{click[0].rootX, click[0].rootY}), (QList<int>{683, 192}));
        QCOMPARE(click[1].type, quint8(XCB_BUTTON_RELEASE));

        viewerController().sendInputEvent(wheelEvent(-120, 0.5, 0.25));
        // A negative wheel delta must arrive as a press of X button 5.
        QCOMPARE(details(window.takeEvents(3, 5000), XCB_BUTTON_PRESS), QList<int>{5});

        // Keys by Windows codes: Shift+A, Ctrl+C, an arrow and the numeric pad.
        const QList<InputEvent> keys{keyEvent(0xA0, 0x2A, true), keyEvent(0x41, 0x1E, true), keyEvent(0x41, 0x1E, false),
                                     keyEvent(0xA0, 0x2A, false), keyEvent(0xA2, 0x1D, true), keyEvent(0x43, 0x2E, true),
                                     keyEvent(0x43, 0x2E, false), keyEvent(0xA2, 0x1D, false), keyEvent(0x26, 0x148, true, true),
                                     keyEvent(0x26, 0x148, false, true), keyEvent(0x61, 0x4F, true), keyEvent(0x61, 0x4F, false)};
        // The press order is Shift, A, Ctrl, C, then the arrow and pad keys, matching the expected
        // key-press list. Releases follow each key's own order.
        for (const InputEvent &event : keys)
            viewerController().sendInputEvent(event);
        const QList<ReceivedEvent> typed = window.takeEvents(keys.size(), 5000);
        QCOMPARE(details(typed, XCB_KEY_PRESS), (QList<int>{50, 38, 37, 54, 111, 87}));
        QCOMPARE(details(typed, XCB_KEY_RELEASE), (QList<int>{38, 50, 54, 37, 111, 87}));
    }

    void aClickLandsWhereTheViewerClickedNotWhereThePointerRests()
    {
        // Two side-by-side windows split the 1366-wide screen at x = 683, so a click that followed
        // the resting pointer would land in the wrong one.
        XTestWindow target(QByteArray(), QRect(0, 0, 683, 768));
        XTestWindow parking(QByteArray(), QRect(683, 0, 683, 768));
        QVERIFY(target.isReady() && parking.isReady());
        QVERIFY(connectSession(defaultRequestedPermissions()));
        // The host's own user left the pointer on the other window.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1000"),
                                                              QStringLiteral("400")}),
                 0);
        parking.discardEvents();
        target.discardEvents();

        viewerController().sendInputEvent(buttonEvent(input::MouseButton::Left, true, 0.25, 0.5));
        viewerController().sendInputEvent(buttonEvent(input::MouseButton::Left, false, 0.25, 0.5));
        QList<ReceivedEvent> click = target.takeEvents(4, 5000);
        click.removeIf([](const ReceivedEvent &e) { return e.type == XCB_MOTION_NOTIFY; });
        QCOMPARE(details(click, XCB_BUTTON_PRESS), QList<int>{1});
        // 0.25 x 1366 = 341.5 arrives as 341, and 0.5 x 768 = 384, both inside the target window.
        QCOMPARE((QList<int>{click.first().rootX, click.first().rootY}), (QList<int>{341, 384}));
        // The parking window must see no button press within 300 ms.
        QCOMPARE(details(parking.takeEvents(3, 300), XCB_BUTTON_PRESS), QList<int>{});

        // Both sides record the end, each saying who ended it.
        QSignalSpy hostEnded(&hostController(), &SessionController::sessionDisconnected);
        viewerController().disconnectSession();
        QVERIFY(hostEnded.wait(10000));
        const QList<QJsonObject> hostEnds = host->auditEvents(QStringLiteral("session_ended"));
        const QList<QJsonObject> viewerEnds = viewer->auditEvents(QStringLiteral("session_ended"));
        QCOMPARE(hostEnds.size(), 1);
        QCOMPARE(viewerEnds.size(), 1);
        // The host saw the viewer end the session, so it records "remote", while the viewer
        // records "local".
        QCOMPARE(hostEnds.first().value(QStringLiteral("ended_by")).toString(), QStringLiteral("remote"));
        QCOMPARE(viewerEnds.first().value(QStringLiteral("ended_by")).toString(), QStringLiteral("local"));
    }

    void pausedControlInjectsNothing()
    {
        XTestWindow window;
        QVERIFY(window.isReady());
        QSignalSpy control(&viewerController(), &SessionController::remoteControlPermissionChanged);
        QVERIFY(connectSession(defaultRequestedPermissions()));
        window.discardEvents();

        hostController().setControlPaused(true);
        QTRY_COMPARE(control.last().at(0).toBool(), false);
        QCOMPARE(host->auditEvents(QStringLiteral("control_paused")).size(), 1);
        // The viewer itself stops sending; a stale viewer's events are refused on the host.
        viewerController().sendInputEvent(keyEvent(0x41, 0x1E, true));
        auto *link = viewerController().findChild<network::SignalingChannel *>();
        for (const InputEvent &event : {pointerMove(0.1, 0.1), keyEvent(0x42, 0x30, true)})
            link->send({network::SignalingMessageType::InputEvent,
                        {{QStringLiteral("session_id"), viewerSessionId()}, {QStringLiteral("event"), input::inputEventToJson(event)}}});
        // Reads the host's client log afresh on each call, so QTRY_COMPARE sees lines written
        // after the test started waiting.
        const auto refused = [&] {
            QList<QJsonObject> lines;
            for (const QJsonObject &line : readJsonLines(logDir.path() + QStringLiteral("/logs/client.log"))) {
                if (line.value(QStringLiteral("message")).toString() == QLatin1String("Remote input inject failed."))
                    lines << line;
            }
            return lines;
        };
        QTRY_COMPARE(refused().size(), 1);
        QCOMPARE(refused().first().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Remote control is not permitted for this session."));
        // Nothing refused may reach the window.
        QVERIFY(window.takeEvents(1, 500).isEmpty());

        hostController().setControlPaused(false);
        QTRY_COMPARE(control.last().at(0).toBool(), true);
        // After resuming, a fresh key press and release must be injected again.
        viewerController().sendInputEvent(keyEvent(0x5A, 0x2C, true));
        viewerController().sendInputEvent(keyEvent(0x5A, 0x2C, false));
        QCOMPARE(details(window.takeEvents(2, 5000), XCB_KEY_PRESS), QList<int>{52});
    }

    void keyHeldAtDisconnectIsReleased()
    {
        XTestWindow window;
        QVERIFY(window.isReady());
        QVERIFY(connectSession(defaultRequestedPermissions()));
        window.discardEvents();
        // The key and right button are left pressed, so the disconnect below is what must release
        // them.
        viewerController().sendInputEvent(keyEvent(0x44, 0x20, true)); // D, held
        viewerController().sendInputEvent(buttonEvent(input::MouseButton::Right, true, 0.5, 0.5));
        QList<ReceivedEvent> held = window.takeEvents(3, 5000);
        held.removeIf([](const ReceivedEvent &e) { return e.type == XCB_MOTION_NOTIFY; });
        QCOMPARE(held.size(), 2);
        QVERIFY(window.anyKeyDown());

        viewerController().disconnectSession();
        // The host must send a release for the key and the button on its own, leaving no key down
        // and a button mask of 0.
        const QList<ReceivedEvent> released = window.takeEvents(2, 5000);
        QCOMPARE(details(released, XCB_KEY_RELEASE), QList<int>{40});
        QCOMPARE(details(released, XCB_BUTTON_RELEASE), QList<int>{3});
        QVERIFY(!window.anyKeyDown());
        QCOMPARE(window.pointerButtonMask(), quint16(0));
    }
};

int main(int argc, char **argv)
{
    // Runs this single suite through runSuites, which receives the command line along with the
    // suite.
    return runSuites(argc, argv, {[](int c, char **v) {
        HostDesktopTest test;
        return QTest::qExec(&test, c, v);
    }});
}

#include "hostdesktoptest.moc"
