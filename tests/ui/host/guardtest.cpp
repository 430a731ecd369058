/*
 * Runs a real host and viewer through the server, approves control, then has the viewer send
 * clicks and keys to the host's X display. The guard must drop input aimed at this program's own
 * windows: the pause tile, the armed accept button of a second consent dialog, and the focused
 * address bar. Input aimed at a separate XTestWindow must land on the pixel the guard judged. The
 * helpers turn desktop pixels into normalised coordinates, send press and release pairs, and poll
 * the test window until an event of a given type arrives.
 */
#include "fixture.h"
#include "inputevents.h"
#include "support/sessionwindowlookup.h"
#include "xtestwindow.h"

#include "ui/dashboard/connectionbar.h"
#include "ui/shell/homescreen.h"
#include "ui/shell/localwindowguard.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

using namespace mirel;
using namespace mirel::hosttest;
using namespace mirel::testsupport;
using core::SessionController;

namespace {

// The activity text the host window shows for blocked input; the click test expects it only once,
// even though two clicks are dropped.
const QString blockedNote = QStringLiteral("Remote input to Corvane's own windows was blocked.");

QRect desktop()
{
    // This is the virtual geometry, so positions are relative to the whole desktop and not to one
    // monitor.
    return QGuiApplication::primaryScreen()->virtualGeometry();
}

QRect globalRect(const QWidget &widget)
{
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

// The normalised position the viewer sends for the middle of that pixel.
QPointF normalised(QPoint pixel)
{
    const QRect area = desktop();
    // The 0.5 aims at the pixel's centre so that mapping back cannot fall on a neighbour. For
    // example, on a desktop 1920 wide starting at x 0, pixel 960 becomes 960.5 / 1920 ≈ 0.50026.
    return {(pixel.x() - area.x() + 0.5) / area.width(), (pixel.y() - area.y() + 0.5) / area.height()};
}

void clickAt(SessionController &viewer, QPoint pixel)
{
    // A move goes first, so the pointer is over the target before the button goes down and up at
    // the same spot.
    const QPointF at = normalised(pixel);
    viewer.sendInputEvent(pointerMove(at.x(), at.y()));
    viewer.sendInputEvent(buttonEvent(input::MouseButton::Left, true, at.x(), at.y()));
    viewer.sendInputEvent(buttonEvent(input::MouseButton::Left, false, at.x(), at.y()));
}

void typeKey(SessionController &viewer, int virtualKey, int scanCode)
{
    viewer.sendInputEvent(keyEvent(virtualKey, scanCode, true));
    viewer.sendInputEvent(keyEvent(virtualKey, scanCode, false));
}

QList<ReceivedEvent> eventsUntil(XTestWindow &window, quint8 type)
{
    QList<ReceivedEvent> events;
    // Collects events for at most 50 rounds and stops once one of the given type is among them.
    // Events of other types gathered on the way stay in the list for the caller to filter.
    for (int round = 0; round < 50; ++round) {
        events << window.takeEvents(1, 100);
        if (!details(events, type).isEmpty())
            break;
    }
    return events;
}

core::IncomingRequest demoRequest()
{
    // A fixed request with the default permissions, used only to put a second consent dialog on
    // the screen.
    core::IncomingRequest request;
    request.sessionId = QStringLiteral("s_demo");
    request.requesterDeviceId = QStringLiteral("482913775");
    request.requesterName = QStringLiteral("Corvane Support");
    request.requestedPermissions = core::defaultRequestedPermissions();
    request.demonstration = true;
    return request;
}

} // namespace

// A viewer in control sends clicks and keys to the host's display, where
// this program's windows are real X windows next to another program's: what
// would operate ours is dropped, the rest lands where it was aimed.
class LocalWindowGuardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs real X windows (QT_QPA_PLATFORM=xcb)");
    }

    void clicksOnOurWindowsAreDropped()
    {
        HostAndViewer clients;
        QVERIFY2(clients.ready(), qPrintable(clients.error));
        QVERIFY(clients.approveAsAsked());
        ui::SessionWindow *hostWindow = clients.window->hostWindow();
        QVERIFY(QTest::qWaitForWindowExposed(hostWindow));
        QWidget *pauseTile = nullptr;
        // When several visible buttons carry that name, the last one found wins.
        for (QWidget *button : hostWindow->findChildren<ui::CorvaneIconButton *>()) {
            if (button->accessibleName() == QLatin1String("Pause Control") && button->isVisible())
                pauseTile = button;
        }
        QVERIFY(pauseTile);

        // Another consent dialog on the screen, past its first second.
        ui::IncomingRequestDialog demo(demoRequest());
        demo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&demo));
        const QRect screen = desktop();
        // Puts the dialog's frame flush with the desktop's top-right corner.
        demo.move(screen.right() + 1 - demo.frameGeometry().width(), screen.top());
        // Waits until accept is armed, so a click that got through would really accept; a click on
        // an unarmed button proves nothing.
        QVERIFY(QTest::qWaitFor([&] { return demo.isAcceptArmed(); }, 3000));
        auto *accept = demo.findChild<QPushButton *>(QStringLiteral("dialogPrimary"));
        // The accept button must not overlap the host window, so a click on it is judged on the
        // dialog alone.
        QTRY_VERIFY(!globalRect(*accept).intersects(globalRect(*hostWindow)));
        QSignalSpy demoFinished(&demo, &QDialog::finished);

        // Another program's window, above our main window but clear of the others.
        const QRect otherArea(screen.right() - 410, screen.bottom() - 140, 400, 130);
        // The other program's window must overlap neither our dialog nor the host window, so a
        // click at its centre can only reach it.
        QVERIFY(!otherArea.intersects(globalRect(demo)) && !otherArea.intersects(globalRect(*hostWindow)));
        XTestWindow other(QByteArray(), otherArea);
        QVERIFY(other.isReady());
        // Drops the events from creating and mapping the window, so only injected input is
        // counted.
        other.discardEvents();

        QSignalSpy blocked(&clients.hostController(), &SessionController::remoteInputBlocked);
        clickAt(clients.viewerController(), globalRect(*pauseTile).center());
        // Waiting for the first block shows the guard is active; the next two clicks are sent
        // without waiting.
        QVERIFY(blocked.wait(10000));
        clickAt(clients.viewerController(), globalRect(*accept).center());
        // The same kind of click elsewhere lands on the pixel the guard judged.
        const QPoint target = otherArea.center();
        clickAt(clients.viewerController(), target);
        // Everything up to the release, filtered to presses: exactly one press means the click
        // arrived once.
        const QList<ReceivedEvent> presses = only(eventsUntil(other, XCB_BUTTON_RELEASE), XCB_BUTTON_PRESS);
        QCOMPARE(presses.size(), 1);
        const QPointF at = normalised(target);
        // Comparing root coordinates with injectedPixel shows that the guard and the injection
        // agree on the pixel.
        QCOMPARE(QPoint(presses.first().rootX, presses.first().rootY), ui::injectedPixel(at.x(), at.y(), screen));

        // The clicks before it were handled by then: nothing came of them.
        QVERIFY(!hostWindow->isControlPaused());
        QVERIFY(clients.host->auditEvents(QStringLiteral("control_paused")).isEmpty());
        QVERIFY(demo.isVisible());
        QCOMPARE(demoFinished.size(), 0);
        // Two clicks were dropped, yet the signal and the activity note each count only once.
        QCOMPARE(blocked.size(), 1);
        QCOMPARE(activityTexts(*hostWindow).count(blockedNote), 1);
    }

    // Keys go wherever the keyboard focus is: never into our windows.
    void keysWhileWeHoldTheFocusAreDropped()
    {
        HostAndViewer clients;
        QVERIFY2(clients.ready(), qPrintable(clients.error));
        QVERIFY(clients.approveAsAsked());

        QLineEdit *address = clients.window->home()->connectionBar()->input();
        // The main window is activated and the address field focused, so the keyboard belongs to
        // our window.
        clients.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(clients.window.get()));
        address->setFocus();
        QSignalSpy blocked(&clients.hostController(), &SessionController::remoteInputBlocked);
        typeKey(clients.viewerController(), 0x41, 0x1E); // A
        QVERIFY(blocked.wait(10000));

        // Another program takes the keyboard: keys go there.
        XTestWindow other(QByteArray(), QRect(desktop().left() + 10, desktop().bottom() - 110, 300, 100));
        QVERIFY(other.isReady());
        // The new X window takes activation, leaving no window of this application active.
        QTRY_VERIFY(!QApplication::activeWindow());
        other.discardEvents();
        typeKey(clients.viewerController(), 0x42, 0x30); // B
        const QList<ReceivedEvent> typed = only(eventsUntil(other, XCB_KEY_RELEASE), XCB_KEY_PRESS);
        QCOMPARE(typed.size(), 1);
        // Column 0 of the keysym lookup is the unshifted symbol, hence lowercase b.
        QCOMPARE(other.keysymOf(typed.first().detail, 0), quint32('b'));
        // An empty field shows that the first key never reached it either.
        QVERIFY2(address->text().isEmpty(), qPrintable(address->text()));
    }
};

int runLocalWindowGuardTest(int argc, char **argv)
{
    LocalWindowGuardTest test;
    // Runs inside the QApplication that main creates for both host tests.
    return QTest::qExec(&test, argc, argv);
}

#include "guardtest.moc"
