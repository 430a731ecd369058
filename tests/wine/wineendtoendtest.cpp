// A whole support session with the Windows client as the host, run under
// Wine on an X display of its own, and the Linux client as the viewer on
// another, through the real server: the viewer asks, the host's user clicks
// Accept, the viewer sees the host's desktop and types into a text field
// there, the host pauses control, the viewer hangs up. Screenshots of every
// step are kept.
#include "images.h"
#include "screenshotfolder.h"
#include "serverprocess.h"
#include "wait.h"
#include "windowplaces.h"
#include "winehostpeer.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>

using mirel::testsupport::ServerProcess;
using namespace windowplaces;

namespace {

// The consent dialog's Accept button, from the dialog's bottom-right corner
// (its buttons keep to that corner whatever height the text above takes), and
// a point of its fill above the text, from its centre. Its colours once armed
// and under the pointer.
const QPoint acceptFromCorner(-215, -61);
const QPoint acceptFill(-70, -15);
constexpr QRgb armedAcceptColour = 0x173d73;
constexpr QRgb hoveredAcceptColour = 0x1d4683;

// The probe window on the right of the host's desktop, over the host session
// window's edge and clear of its controls, its text field across the middle.
const QRect probeGeometry(860, 120, 466, 580);
constexpr QRgb probeColour = 0xFF00FF;
const QPoint fieldCentre = probeGeometry.center();

// Wine starts programs slowly, the first one in a prefix most of all.
constexpr int wineStartMs = 90000;

} // namespace

class WineEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void bothStartReady();
    void viewerAsksForTheHost();
    void hostClicksAccept();
    void viewerSeesTheHostDesktop();
    void clickAndTextReachTheHost();
    void hostPausesControl();
    void viewerDisconnects();

private:
    QList<EndToEndPeer *> bothPeers() { return {&host, &viewer}; }
    // Waits until the probe's report says so, or the time is up; the last report.
    ProbeReport waitForProbe(const std::function<bool(const ProbeReport &)> &condition, int timeoutMs);

    const ScreenshotFolder shots{QStringLiteral("wine-endtoend")};
    ServerProcess server;
    WineHostPeer host{QStringLiteral("host")};
    EndToEndPeer viewer{QStringLiteral("viewer")};
    std::unique_ptr<FrameMapping> mapping;
    quint64 viewerWindow = 0;
    quint64 hostSessionWindow = 0;
    bool earlierStepFailed = false;
};

void WineEndToEndTest::initTestCase()
{
    // Run by hand as well as from CTest, which names the build folder itself.
    if (qEnvironmentVariableIsEmpty("CORVANE_BIN_DIR"))
        qputenv("CORVANE_BIN_DIR", CORVANE_DEFAULT_BIN_DIR);
    for (const char *program : {"src/corvane.exe", "tests/wine/win/corvane-probe-window.exe"})
        QVERIFY2(QFileInfo::exists(QStringLiteral(CORVANE_WINDOWS_BUILD_DIR "/") + QLatin1String(program)),
                 qPrintable(QStringLiteral("The Windows build has no %1 yet.").arg(QLatin1String(program))));
    QVERIFY(shots.reset());
    QVERIFY2(server.start(), qPrintable(server.lastError()));
    for (EndToEndPeer *peer : bothPeers())
        QVERIFY2(peer->startDisplay(), qPrintable(peer->lastError()));
    QVERIFY2(host.prepareWine(), qPrintable(host.lastError()));
    for (EndToEndPeer *peer : bothPeers())
        QVERIFY2(peer->startClient(server.baseUrl()), qPrintable(peer->lastError()));
}

void WineEndToEndTest::init()
{
    // Each step builds on the one before: after a failure the rest only waits.
    if (earlierStepFailed)
        QSKIP("An earlier step failed.");
}

void WineEndToEndTest::cleanup()
{
    earlierStepFailed = earlierStepFailed || QTest::currentTestFailed();
    if (QTest::currentTestFailed()) {
        shots.shoot(host, QStringLiteral("failed"));
        shots.shoot(viewer, QStringLiteral("failed"));
        qWarning().noquote() << "host's client log:\n" << host.clientLogTail(30);
        qWarning().noquote() << "viewer output:" << viewer.clientOutput();
    }
}

void WineEndToEndTest::cleanupTestCase()
{
    viewer.stopClient();
    host.stopWine();
    server.stop();
    qInfo().noquote() << "Screenshots:" << shots.path();
}

ProbeReport WineEndToEndTest::waitForProbe(const std::function<bool(const ProbeReport &)> &condition, int timeoutMs)
{
    ProbeReport report;
    waitUntil([&] { return condition(report = host.probeReport()); }, timeoutMs, 100);
    return report;
}

void WineEndToEndTest::bothStartReady()
{
    QVERIFY2(host.waitUntilReady(wineStartMs), qPrintable(host.lastError()));
    QVERIFY2(viewer.waitUntilReady(10000), qPrintable(viewer.lastError()));
    viewerWindow = viewer.waitForWindow(QStringLiteral("Corvane"));
    QVERIFY(!host.publicId().isEmpty());
    // The viewer's connect bar as painted once the one-time code is there.
    QVERIFY(viewer.waitUntilSteady(readyPill, 5000));
    shots.shoot(host, QStringLiteral("01-ready"));
    shots.shoot(viewer, QStringLiteral("01-ready"));
}

void WineEndToEndTest::viewerAsksForTheHost()
{
    QVERIFY(viewer.askForSession(viewerWindow, host.publicId()));
    QVERIFY(viewer.waitForAudit(QStringLiteral("outgoing_connect_requested")));
    QVERIFY(host.waitForAudit(QStringLiteral("incoming_request_presented"), 1, 20000));
    QVERIFY(host.waitForWindow(QStringLiteral("Incoming Remote Request")) != 0);
    shots.shoot(host, QStringLiteral("02-request"));
}

// The host's user clicks the button itself, once it has armed.
void WineEndToEndTest::hostClicksAccept()
{
    const quint64 dialog = host.waitForWindow(QStringLiteral("Incoming Remote Request"));
    QVERIFY(dialog != 0);
    // Window-relative, from the dialog's size as it is once the button has armed.
    QPoint target;
    const auto acceptShows = [&](QRgb colour) {
        const QRect geometry = host.windowGeometry(dialog);
        target = QPoint(geometry.width(), geometry.height()) + acceptFromCorner;
        return nearColour(host.screenshot().pixel(geometry.topLeft() + target + acceptFill), colour, 6);
    };
    QVERIFY2(waitUntil([&] { return acceptShows(armedAcceptColour); }, 10000, 100),
             "No armed Accept button in the consent dialog.");
    shots.shoot(host, QStringLiteral("03-armed"));
    // The pointer goes there first, as a hand does: the button shows it.
    QVERIFY(host.moveTo(dialog, target));
    QVERIFY2(waitUntil([&] { return acceptShows(hoveredAcceptColour); }, 5000, 100),
             "The Accept button does not show the pointer over it.");
    QVERIFY(host.click(dialog, target));

    QVERIFY(host.waitForAudit(QStringLiteral("session_started")));
    const QJsonObject granted =
        host.lastAudit(QStringLiteral("session_started")).value(QStringLiteral("permissions")).toObject();
    QCOMPARE(granted.value(QStringLiteral("view_screen")).toBool(), true);
    QCOMPARE(granted.value(QStringLiteral("control_input")).toBool(), true);
    QVERIFY(viewer.waitForAudit(QStringLiteral("session_started")));
    QVERIFY(host.waitForWindowGone(QStringLiteral("Incoming Remote Request")));
    hostSessionWindow = host.waitForWindow(QStringLiteral("Corvane Session"));
    QVERIFY(hostSessionWindow != 0);
}

void WineEndToEndTest::viewerSeesTheHostDesktop()
{
    QVERIFY2(host.startProbe(probeGeometry, wineStartMs), qPrintable(host.lastError()));
    QRect marker;
    QVERIFY2(waitUntil(
                 [&] {
                     marker = colourBounds(viewer.screenshot(), probeColour, 60);
                     return marker.width() > probeGeometry.width() / 2;
                 },
                 30000, 200),
             "The probe window never showed up in the viewer's session page.");
    const QImage hostScreen = host.screenshot();
    mapping = std::make_unique<FrameMapping>(probeGeometry, marker, hostScreen.size());

    // The picture settles on the host's desktop, scaled.
    QImage seen;
    double difference = 255;
    waitUntil(
        [&] {
            seen = viewer.screenshot();
            difference = meanDifference(seen.copy(mapping->frame().toRect()), mapping->hostScaled(host.screenshot()));
            return difference < 12;
        },
        15000, 200);
    shots.save(seen, QStringLiteral("04-session-viewer"));
    shots.shoot(host, QStringLiteral("04-session"));
    qInfo("Viewer's picture against the host's desktop: mean difference %.1f", difference);
    QVERIFY2(difference < 12, qPrintable(QStringLiteral("viewer vs host: %1").arg(difference)));
}

void WineEndToEndTest::clickAndTextReachTheHost()
{
    QVERIFY(viewer.focus(viewerWindow));
    QVERIFY(viewer.click(viewerWindow, mapping->toViewer(fieldCentre)));
    ProbeReport report = waitForProbe([](const ProbeReport &r) { return r.clicks > 0; }, 10000);
    QCOMPARE(report.clicks, 1);
    QVERIFY2((report.lastClick - fieldCentre).manhattanLength() <= 6,
             qPrintable(QStringLiteral("click landed at %1,%2").arg(report.lastClick.x()).arg(report.lastClick.y())));

    QVERIFY(viewer.typeText(QStringLiteral("hello")));
    report = waitForProbe([](const ProbeReport &r) { return r.text == QLatin1String("hello"); }, 10000);
    QCOMPARE(report.text, QStringLiteral("hello"));
    QCOMPARE(report.clicks, 1);
    shots.shoot(viewer, QStringLiteral("05-input"));
    shots.shoot(host, QStringLiteral("05-input"));
}

void WineEndToEndTest::hostPausesControl()
{
    const QRect badge = viewOnlyBadge.translated(mapping->frame().topLeft().toPoint());
    const double badgeBefore = meanLuminance(viewer.screenshot(), badge);
    QVERIFY(host.click(hostSessionWindow, pauseControlTile));
    QVERIFY(host.waitForAudit(QStringLiteral("control_paused")));
    // The viewer hears of it and turns view-only: a dark badge over the picture.
    QImage seen;
    QVERIFY2(waitUntil([&] { return meanLuminance(seen = viewer.screenshot(), badge) < badgeBefore * 0.6; }, 10000,
                       100),
             "The view-only badge did not appear.");
    shots.save(seen, QStringLiteral("06-paused-viewer"));

    // The host's user goes back to the field: it has the keyboard again, so
    // only the pause can keep the viewer's click and keys out.
    // (The pointer goes relative to a window of the client's; the probe is another program's.)
    QVERIFY(host.click(hostSessionWindow, fieldCentre - host.windowPosition(hostSessionWindow)));
    QCOMPARE(waitForProbe([](const ProbeReport &r) { return r.clicks == 2; }, 5000).clicks, 2);
    shots.shoot(host, QStringLiteral("06-paused"));

    QVERIFY(viewer.focus(viewerWindow));
    QVERIFY(viewer.click(viewerWindow, mapping->toViewer(fieldCentre)));
    QVERIFY(viewer.typeText(QStringLiteral("x")));
    const ProbeReport report =
        waitForProbe([](const ProbeReport &r) { return r.clicks != 2 || r.text != QLatin1String("hello"); }, 2000);
    QCOMPARE(report.clicks, 2);
    QCOMPARE(report.text, QStringLiteral("hello"));
}

void WineEndToEndTest::viewerDisconnects()
{
    QVERIFY(viewer.click(viewerWindow, sessionTabClose));
    QVERIFY(viewer.waitForAudit(QStringLiteral("session_ended")));
    QVERIFY(host.waitForAudit(QStringLiteral("session_ended")));
    QCOMPARE(host.lastAudit(QStringLiteral("session_ended")).value(QStringLiteral("ended_by")).toString(),
             QStringLiteral("remote"));
    QVERIFY(host.waitForWindowGone(QStringLiteral("Corvane Session")));
    QVERIFY(host.waitForWindow(QStringLiteral("Corvane")) != 0);
    shots.shoot(viewer, QStringLiteral("07-ended"));
    shots.shoot(host, QStringLiteral("07-ended"));
}

QTEST_GUILESS_MAIN(WineEndToEndTest)
#include "wineendtoendtest.moc"
