// A whole support session between two real clients, each on its own X
// display, driven only through their windows: the viewer asks, the host
// approves, the viewer sees and controls the host's screen (also after its
// quality menu and a new tab), the host pauses control, the viewer hangs up. Screenshots of every step are kept.
#include "images.h"
#include "peer.h"
#include "screenshotfolder.h"
#include "wait.h"
#include "windowplaces.h"
#include "inputevents.h"
#include "serverprocess.h"
#include "xtestwindow.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <iterator>
#include <memory>

using mirel::testsupport::ReceivedEvent;
using mirel::testsupport::only;
using mirel::testsupport::ServerProcess;
using mirel::testsupport::XTestWindow;
using namespace windowplaces;

namespace {

// Window-relative places from the known layouts, besides those in
// windowplaces.h (the host session window is at the origin).
const QPoint clipboardCheckBox(290, 442);     // in the incoming request dialog
const QPoint newTabButton(589, 22);           // the + after the session tab
const QPoint dashboardTab(244, 21);
const QPoint sessionTab(450, 21);
const QPoint newTabClose(767, 19);            // the × of the tab after the session tab
const QPoint qualityButton(748, 74);          // on the viewer's toolbar

// A solid window on the host's display, right of the host session window:
// it marks where the viewer draws the host's screen and records the input
// that arrives there.
const QRect probeGeometry(860, 120, 466, 580);
constexpr QRgb probeColour = 0xFF00FF;
const QPoint clickTarget(1020, 400); // a host pixel inside the probe

// Accepting does nothing for the first second the consent dialog is shown.
constexpr int acceptInertMs = 1000;

int countOf(const QList<ReceivedEvent> &events, quint8 type)
{
    return int(std::count_if(events.begin(), events.end(), [type](const ReceivedEvent &e) { return e.type == type; }));
}

// Everything the window receives until count events of the type are among it.
QList<ReceivedEvent> collectUntil(XTestWindow &window, quint8 type, int count, int timeoutMs)
{
    QList<ReceivedEvent> events;
    waitUntil(
        [&] {
            events << window.takeEvents(64, 20);
            return countOf(events, type) >= count;
        },
        timeoutMs, 0);
    return events;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void bothStartReady();
    void viewerAsksForTheHost();
    void hostAcceptsWithChosenPermissions();
    void viewerSeesTheHostScreen();
    void clickAndTextReachTheHost();
    void keysFollowTheQualityMenu();
    void aNewTabKeepsTheSessionInControl();
    void hostPausesControl();
    void viewerDisconnects();

private:
    QImage shoot(const EndToEndPeer &peer, const QString &step) { return shots.shoot(peer, step); }
    QString typedOnHost(int keys);
    // The viewer's picture of the host's screen against the host's screen now.
    double viewerToHostDifference(QImage *viewerShot = nullptr);

    const ScreenshotFolder shots{QStringLiteral("endtoend")};
    ServerProcess server;
    EndToEndPeer host{QStringLiteral("host")};
    EndToEndPeer viewer{QStringLiteral("viewer")};
    std::unique_ptr<XTestWindow> probe;
    std::unique_ptr<FrameMapping> mapping;
    quint64 viewerWindow = 0;
    quint64 hostSessionWindow = 0;
    QImage readyPillPixels;
    QImage placeholderShot;
    QElapsedTimer requestSeen;
    bool earlierStepFailed = false;
};

void EndToEndTest::initTestCase()
{
    // Run by hand as well as from CTest, which names the build folder itself.
    if (qEnvironmentVariableIsEmpty("CORVANE_BIN_DIR"))
        qputenv("CORVANE_BIN_DIR", CORVANE_DEFAULT_BIN_DIR);
    QVERIFY(shots.reset());
    QVERIFY2(server.start(), qPrintable(server.lastError()));
    for (EndToEndPeer *peer : {&host, &viewer}) {
        QVERIFY2(peer->startDisplay(), qPrintable(peer->lastError()));
        QVERIFY2(peer->startClient(server.baseUrl()), qPrintable(peer->lastError()));
    }
}

void EndToEndTest::init()
{
    // Each step builds on the one before: after a failure the rest only waits.
    if (earlierStepFailed)
        QSKIP("An earlier step failed.");
}

void EndToEndTest::cleanup()
{
    earlierStepFailed = earlierStepFailed || QTest::currentTestFailed();
    if (QTest::currentTestFailed())
        for (const EndToEndPeer *peer : {&host, &viewer})
            qWarning().noquote() << peer->name() << "output:" << peer->clientOutput();
}

void EndToEndTest::cleanupTestCase()
{
    probe.reset();
    viewer.stopClient();
    host.stopClient();
    server.stop();
    qInfo().noquote() << "Screenshots:" << shots.path();
}

double EndToEndTest::viewerToHostDifference(QImage *viewerShot)
{
    const QImage seen = viewer.screenshot();
    const QImage truth = mapping->hostScaled(host.screenshot());
    if (viewerShot)
        *viewerShot = seen;
    return meanDifference(seen.copy(mapping->frame().toRect()), truth);
}

void EndToEndTest::bothStartReady()
{
    for (EndToEndPeer *peer : {&host, &viewer})
        QVERIFY2(peer->waitUntilReady(10000), qPrintable(peer->lastError()));
    viewerWindow = viewer.waitForWindow(QStringLiteral("Corvane"));
    QVERIFY(!host.publicId().isEmpty());
    // The pill as painted once the one-time code is there.
    QVERIFY(viewer.waitUntilSteady(readyPill, 5000));
    shoot(host, QStringLiteral("01-ready"));
    readyPillPixels = shoot(viewer, QStringLiteral("01-ready")).copy(readyPill);
    QVERIFY(!readyPillPixels.isNull());
}

void EndToEndTest::viewerAsksForTheHost()
{
    QVERIFY(viewer.askForSession(viewerWindow, host.publicId()));
    QVERIFY(viewer.waitForAudit(QStringLiteral("outgoing_connect_requested")));
    QCOMPARE(viewer.lastAudit(QStringLiteral("outgoing_connect_requested")).value(QStringLiteral("target")).toString(),
             host.publicId());
    QVERIFY(host.waitForAudit(QStringLiteral("incoming_request_presented")));
    QVERIFY(host.waitForWindow(QStringLiteral("Incoming Remote Request")) != 0);
    requestSeen.start();
    shoot(host, QStringLiteral("02-request"));
    placeholderShot = shoot(viewer, QStringLiteral("02-request"));
}

void EndToEndTest::hostAcceptsWithChosenPermissions()
{
    const quint64 dialog = host.waitForWindow(QStringLiteral("Incoming Remote Request"));
    QVERIFY(dialog != 0);
    QVERIFY(host.focus(dialog));
    // The request asks for view and control; the host adds the clipboard.
    QVERIFY(host.click(dialog, clipboardCheckBox));
    // The box's fill, above the check mark in its middle.
    const QPoint boxOnScreen = host.windowPosition(dialog) + clipboardCheckBox - QPoint(0, 6);
    QVERIFY2(waitUntil([&] { return qGray(host.screenshot().pixel(boxOnScreen)) < 100; }, 3000, 50),
             "The clipboard check box did not turn checked.");
    shoot(host, QStringLiteral("03-permissions"));
    // It was shown before it was seen: a little past the second, Enter counts.
    waitUntil([&] { return requestSeen.elapsed() > acceptInertMs + 200; }, 3000);
    QVERIFY(host.pressKey(QStringLiteral("Return")));

    QVERIFY(host.waitForAudit(QStringLiteral("session_started")));
    const QJsonObject granted =
        host.lastAudit(QStringLiteral("session_started")).value(QStringLiteral("permissions")).toObject();
    QCOMPARE(granted.value(QStringLiteral("view_screen")).toBool(), true);
    QCOMPARE(granted.value(QStringLiteral("control_input")).toBool(), true);
    QCOMPARE(granted.value(QStringLiteral("clipboard")).toBool(), true);
    QCOMPARE(granted.value(QStringLiteral("file_transfer")).toBool(), false);
    QVERIFY(viewer.waitForAudit(QStringLiteral("session_started")));
    QVERIFY(host.waitForWindowGone(QStringLiteral("Incoming Remote Request")));
    hostSessionWindow = host.waitForWindow(QStringLiteral("Corvane Session"));
    QVERIFY(hostSessionWindow != 0);
}

void EndToEndTest::viewerSeesTheHostScreen()
{
    probe = std::make_unique<XTestWindow>(host.display().toLatin1(), probeGeometry, probeColour);
    QVERIFY(probe->isReady());
    QRect marker;
    QVERIFY2(waitUntil(
                 [&] {
                     marker = colourBounds(viewer.screenshot(), probeColour, 60);
                     return marker.width() > probeGeometry.width() / 2;
                 },
                 15000, 100),
             "The probe window never showed up in the viewer's session page.");
    mapping = std::make_unique<FrameMapping>(probeGeometry, marker, QSize(probe->rootWidth(), probe->rootHeight()));

    // The picture settles on the host's screen, scaled; the placeholder card is gone.
    QImage seen;
    double difference = 255;
    waitUntil([&] { return (difference = viewerToHostDifference(&seen)) < 12; }, 10000, 100);
    shots.save(seen, QStringLiteral("04-session-viewer"));
    shoot(host, QStringLiteral("04-session"));
    qInfo("Viewer's picture against the host's screen: mean difference %.1f", difference);
    QVERIFY2(difference < 12, qPrintable(QStringLiteral("viewer vs host: %1").arg(difference)));
    const QRect frame = mapping->frame().toRect();
    const double fromPlaceholder = meanDifference(seen.copy(frame), placeholderShot.copy(frame));
    qInfo("Viewer's picture against the placeholder: mean difference %.1f", fromPlaceholder);
    QVERIFY2(fromPlaceholder > 30, qPrintable(QStringLiteral("viewer vs placeholder: %1").arg(fromPlaceholder)));
}

void EndToEndTest::clickAndTextReachTheHost()
{
    probe->discardEvents();
    QVERIFY(viewer.focus(viewerWindow));
    QVERIFY(viewer.click(viewerWindow, mapping->toViewer(clickTarget)));
    const QList<ReceivedEvent> clicks = collectUntil(*probe, XCB_BUTTON_RELEASE, 1, 5000);
    const QList<ReceivedEvent> presses = only(clicks, XCB_BUTTON_PRESS);
    QCOMPARE(presses.size(), 1);
    QCOMPARE(countOf(clicks, XCB_BUTTON_RELEASE), 1);
    QCOMPARE(presses.first().detail, quint8(1));
    QVERIFY2(qAbs(presses.first().rootX - clickTarget.x()) <= 3 && qAbs(presses.first().rootY - clickTarget.y()) <= 3,
             qPrintable(QStringLiteral("click landed at %1,%2").arg(presses.first().rootX).arg(presses.first().rootY)));

    QVERIFY(viewer.typeText(QStringLiteral("hello")));
    QString typed;
    for (const ReceivedEvent &key : only(collectUntil(*probe, XCB_KEY_PRESS, 5, 5000), XCB_KEY_PRESS))
        typed += QChar(char16_t(probe->keysymOf(key.detail, 0)));
    QCOMPARE(typed, QStringLiteral("hello"));
    shoot(viewer, QStringLiteral("05-input"));
    shoot(host, QStringLiteral("05-input"));
}

// Typed text as the host's probe window receives it.
QString EndToEndTest::typedOnHost(int keys)
{
    QString typed;
    for (const ReceivedEvent &key : only(collectUntil(*probe, XCB_KEY_PRESS, keys, 5000), XCB_KEY_PRESS))
        typed += QChar(char16_t(probe->keysymOf(key.detail, 0)));
    return typed;
}

// The menu and toolbar give the keys back: no click into the picture between.
void EndToEndTest::keysFollowTheQualityMenu()
{
    QVERIFY(viewer.moveTo(viewerWindow, mapping->toViewer(clickTarget))); // the toolbar shows
    QTest::qWait(300);
    QVERIFY(viewer.click(viewerWindow, qualityButton));
    QTest::qWait(500);
    for (const char *key : {"Down", "Down", "Down", "Return"}) // Auto, FULL HD, HD
        QVERIFY(viewer.pressKey(QString::fromLatin1(key)));
    QVERIFY(viewer.waitForAudit(QStringLiteral("quality_mode_changed")));
    QCOMPARE(viewer.lastAudit(QStringLiteral("quality_mode_changed")).value(QStringLiteral("mode")).toString(),
             QStringLiteral("HD"));
    QTest::qWait(300);
    probe->discardEvents();
    QVERIFY(viewer.typeText(QStringLiteral("ok")));
    QCOMPARE(typedOnHost(2), QStringLiteral("ok"));
}

// "+" opens an empty tab beside the live session and closing it ends
// nothing; back on the session's tab the viewer still has control.
void EndToEndTest::aNewTabKeepsTheSessionInControl()
{
    QVERIFY(viewer.click(viewerWindow, newTabButton));
    QTest::qWait(300);
    shoot(viewer, QStringLiteral("05-new-tab"));
    QVERIFY(viewer.click(viewerWindow, newTabClose));
    QTest::qWait(300);
    QVERIFY(viewer.click(viewerWindow, sessionTab));
    QTest::qWait(300);
    probe->discardEvents();
    QVERIFY(viewer.click(viewerWindow, mapping->toViewer(clickTarget)));
    QCOMPARE(countOf(collectUntil(*probe, XCB_BUTTON_RELEASE, 1, 5000), XCB_BUTTON_PRESS), 1);
    QVERIFY(viewer.typeText(QStringLiteral("go")));
    QCOMPARE(typedOnHost(2), QStringLiteral("go"));
    QCOMPARE(viewer.auditCount(QStringLiteral("session_ended")), 0);
}

void EndToEndTest::hostPausesControl()
{
    const QRect badge = viewOnlyBadge.translated(mapping->frame().topLeft().toPoint());
    const double badgeBefore = meanLuminance(viewer.screenshot(), badge);
    QVERIFY(host.click(hostSessionWindow, pauseControlTile));
    QVERIFY(host.waitForAudit(QStringLiteral("control_paused")));

    // The viewer turns view-only: a dark badge and a veil over the picture.
    QImage seen;
    QVERIFY2(waitUntil([&] { return meanLuminance(seen = viewer.screenshot(), badge) < badgeBefore * 0.6; }, 5000,
                       100),
             "The view-only badge did not appear.");
    const QRect frame = mapping->frame().toRect();
    const double veiled = meanLuminance(seen, frame) / meanLuminance(mapping->hostScaled(host.screenshot()),
                                                                      QRect(QPoint(), frame.size()));
    qInfo("View-only brightness against the host's screen: %.2f", veiled);
    QVERIFY2(veiled < 0.9, qPrintable(QStringLiteral("brightness ratio %1").arg(veiled)));
    shots.save(seen, QStringLiteral("06-paused-viewer"));
    shoot(host, QStringLiteral("06-paused"));

    // Keys typed now stay on the viewer, even with the probe holding the focus.
    probe->takeFocus();
    probe->discardEvents();
    QVERIFY(viewer.focus(viewerWindow));
    QVERIFY(viewer.typeText(QStringLiteral("x")));
    QCOMPARE(countOf(collectUntil(*probe, XCB_KEY_PRESS, 1, 1500), XCB_KEY_PRESS), 0);
}

void EndToEndTest::viewerDisconnects()
{
    QVERIFY(viewer.click(viewerWindow, sessionTabClose));
    QVERIFY(viewer.waitForAudit(QStringLiteral("session_ended")));
    QVERIFY(host.waitForWindowGone(QStringLiteral("Corvane Session")));
    // Back on the dashboard with the "Ready" pill of the start.
    QImage seen;
    QVERIFY2(waitUntil([&] { return meanDifference((seen = viewer.screenshot()).copy(readyPill), readyPillPixels) < 3; },
                       5000, 100),
             "The viewer's status pill did not return to Ready.");
    shots.save(seen, QStringLiteral("07-ended-viewer"));
    shoot(host, QStringLiteral("07-ended"));
    QVERIFY(host.waitForWindow(QStringLiteral("Corvane")) != 0);
}

QTEST_GUILESS_MAIN(EndToEndTest)
#include "endtoendtest.moc"
