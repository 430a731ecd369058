/*
 * Drives the main window through incoming and outgoing support sessions, using a ShellFixture that
 * holds the window, its SessionController and a recording server. Requests arrive as
 * incoming_request signaling frames through receiveRequest. Each test then checks both sides: what
 * the window shows (the consent dialog, the host SessionWindow, the home screen's tabs) and what
 * the server recorded as posts, signaling frames or audit events. Some tests skip the server and
 * emit controller signals directly, to reach window states that no request could set up. Every
 * test builds its own ShellFixture, and runMainWindowSessionTest runs them all under QTest.
 */
#include "fixture.h"
#include "requests.h"
#include "support/sessionwindowlookup.h"

#include "core/permissionset.h"
#include "ui/consent/incomingrequestdialog.h"
#include "ui/session/sessionwindow.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

using mirel::core::SessionController;
using mirel::ui::IncomingRequestDialog;
using mirel::ui::SessionWindow;
using namespace mirel::shelltest;
using namespace mirel::uitest;

namespace {

// These are the two endpoints a dialog answer can be posted to. The data-driven test expects
// exactly one post on one of them and checks that the other receives nothing.
const QString acceptPath = QStringLiteral("/api/sessions/accept");
const QString rejectPath = QStringLiteral("/api/sessions/reject");

// Returns a sentinel text instead of a null pointer when the label is absent. A QCOMPARE against
// it then fails and prints a readable value rather than crashing.
QString labelText(const QWidget &root, const QString &objectName)
{
    const auto *label = root.findChild<QLabel *>(objectName);
    return label ? label->text() : QStringLiteral("<missing>");
}

// The host window's own controls are in its identity panel; the viewer's
// toolbar carries buttons of the same names but stays hidden for the host.
QAbstractButton *visibleControl(const QWidget &window, const QString &name)
{
    // Matches on either the accessible name or the visible text, so buttons named either way are
    // found. The isVisible check skips the hidden viewer-toolbar duplicate, and the first visible
    // match wins.
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if ((button->accessibleName() == name || button->text() == name) && button->isVisible())
            return button;
    }
    // Null when no visible button matches; every caller turns that into a QVERIFY failure.
    return nullptr;
}

} // namespace

// Sessions through the main window: the consent dialog for incoming requests,
// the host session window, and the viewer's tab, each on a real controller.
class MainWindowSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // There are four ways to answer the dialog. Only an explicit accept posts to the accept path;
    // reject, Escape and closing the window all count as a refusal and post to the reject path.
    void incomingRequestIsAnsweredThroughTheDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("posted");
        QTest::newRow("accept") << "accept" << acceptPath;
        QTest::newRow("reject") << "reject" << rejectPath;
        QTest::newRow("escape") << "escape" << rejectPath;
        QTest::newRow("window closed") << "close" << rejectPath;
    }

    // Each row receives the default request and checks that the dialog shows the requester and is
    // the one the window tracks. It then answers the dialog and verifies that exactly one post
    // reached the expected path with the request's ids.
    void incomingRequestIsAnsweredThroughTheDialog()
    {
        QFETCH(QString, answer);
        QFETCH(QString, posted);
        ShellFixture fixture;
        IncomingRequestDialog *dialog = receiveRequest(fixture);
        QVERIFY(dialog);
        QCOMPARE(labelText(*dialog, QStringLiteral("identityTitle")), QStringLiteral("Priya Nair"));
        QCOMPARE(fixture.window->requestDialog(), dialog);
        // Captured before answering, because the dialog is gone afterwards. An accepted request
        // must post this very permission set.
        const QJsonObject chosen = mirel::core::permissionsToJson(dialog->selectedPermissions());

        // The accept button is held disabled for a moment after the dialog appears, so the helper
        // waits for it; the other answers take effect at once.
        if (answer == QLatin1String("accept"))
            QVERIFY(clickAccept(*dialog));
        else if (answer == QLatin1String("reject"))
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("dialogSecondary")), Qt::LeftButton);
        else if (answer == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();

        // QTRY waits because the post arrives asynchronously. Requiring exactly one post also
        // fails if the answer were sent twice.
        QTRY_COMPARE(fixture.server.requestsTo(posted).size(), 1);
        const QJsonObject body = fixture.server.requestsTo(posted).first().json();
        // The body echoes the session and viewer device ids that requestPayload supplies by
        // default.
        QCOMPARE(body.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-42"));
        QCOMPARE(body.value(QStringLiteral("viewer_device_id")).toString(), QStringLiteral("120455981"));
        // The opposite endpoint must see nothing, so a single answer is never posted both ways.
        QCOMPARE(fixture.server.requestsTo(posted == acceptPath ? rejectPath : acceptPath).size(), 0);
        QTRY_VERIFY(!fixture.window->findChild<IncomingRequestDialog *>());

        if (posted == acceptPath) {
            QCOMPARE(body.value(QStringLiteral("permissions")).toObject(), chosen);
            QTRY_VERIFY(fixture.window->hostWindow());
            SessionWindow *host = fixture.window->hostWindow();
            QVERIFY(QTest::qWaitForWindowExposed(host));
            QCOMPARE(host->sessionMode(), SessionWindow::HostMode);
            QCOMPARE(labelText(*host, QStringLiteral("peerHeadline")), QStringLiteral("Priya Nair"));
            QVERIFY(fixture.home().isSessionActive());
        } else {
            // The short wait gives a wrongly opened host window time to appear before the test
            // asserts that none did.
            QTest::qWait(100);
            QVERIFY(!fixture.window->hostWindow());
            QVERIFY(!fixture.home().isSessionActive());
        }
    }

    // Accepting a request opens the host window. Its visible Disconnect control must send one
    // session_ended frame for the same session id, hide the window and clear the home screen's
    // active session.
    void hostDisconnectEndsTheSession()
    {
        ShellFixture fixture;
        IncomingRequestDialog *dialog = receiveRequest(fixture);
        QVERIFY(dialog);
        QVERIFY(clickAccept(*dialog));
        QTRY_VERIFY(fixture.window->hostWindow() && fixture.window->hostWindow()->isVisible());
        SessionWindow *host = fixture.window->hostWindow();
        // The scripted viewer offered no session key, which this host allows.
        QCOMPARE(labelText(*host, QStringLiteral("sessionSecurity")), QStringLiteral("This session is not encrypted."));

        // visibleControl is needed here because the embedded viewer carries a hidden button with
        // the same name.
        QAbstractButton *disconnect = visibleControl(*host, QStringLiteral("Disconnect"));
        QVERIFY(disconnect);
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTRY_COMPARE(fixture.server.framesOfType(QStringLiteral("session_ended")).size(), 1);
        const QJsonObject ended = fixture.server.framesOfType(QStringLiteral("session_ended")).first()
                                      .value(QStringLiteral("payload")).toObject();
        QCOMPARE(ended.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-42"));
        QVERIFY(!host->isVisible());
        // The window is hidden, not released: the main window still returns the same pointer after
        // the session ends.
        QCOMPARE(fixture.window->hostWindow(), host);
        QVERIFY(!fixture.home().isSessionActive());
    }

    void demoShortcutRaisesTheDemonstrationRequest()
    {
        ShellFixture fixture;
        // The key click reaches the window's shortcut only if the window is exposed and active, so
        // both states are checked before it is sent.
        QVERIFY(fixture.exposed());
        QVERIFY(fixture.active());
        QTest::keyClick(fixture.window.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        IncomingRequestDialog *dialog = openDialog(fixture);
        QVERIFY(dialog);
        QCOMPARE(labelText(*dialog, QStringLiteral("identityTitle")), QStringLiteral("Corvane Support"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("dialogSecondary")), Qt::LeftButton);
        // Nobody sent it, so nobody at the server is told.
        QTRY_COMPARE(fixture.auditEvents(QStringLiteral("incoming_request_rejected")).size(), 1);
        QVERIFY(fixture.auditEvents(QStringLiteral("incoming_request_rejected")).first().value(QStringLiteral("demo")).toBool());
        QTRY_VERIFY(!fixture.window->requestDialog());
        QCOMPARE(fixture.server.requestsTo(rejectPath).size(), 0);
    }

    // Calls simulateIncomingRequest directly on the controller. The plain QVERIFY that follows,
    // with no event loop run in between, requires the window to be restored before the call
    // returns.
    void requestRestoresAMinimizedWindow()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        fixture.window->showMinimized();
        QTRY_VERIFY(fixture.window->isMinimized());
        fixture.controller->simulateIncomingRequest();
        QVERIFY(!fixture.window->isMinimized());
        QVERIFY(openDialog(fixture));
    }

    // Emits controller signals directly, bypassing the server, to take one host session through a
    // reconnect, a disconnect and a second activation. Every check right after an emit is
    // unwaited, so the window must react within the emit itself.
    void secondHostSessionReusesTheHostWindow()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        SessionController &controller = *fixture.controller;
        Q_EMIT controller.hostSessionActivated(QStringLiteral("Priya Nair"));
        SessionWindow *host = fixture.window->hostWindow();
        QVERIFY(host);
        QVERIFY(host->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(host));
        QCOMPARE(sectionPill(fixture.home())->text(), QStringLiteral("Connected"));
        // The host window's state pill follows the controller's stateChanged text.
        Q_EMIT controller.stateChanged(mirel::core::SessionState::Reconnecting, QStringLiteral("Reconnecting"));
        QCOMPARE(labelText(*host, QStringLiteral("sessionStatePill")), QStringLiteral("Reconnecting"));

        // A disconnect hides the host window. A second activation must show the same object with
        // the new peer's name and a Connected pill, not the Reconnecting text left from before.
        Q_EMIT controller.sessionDisconnected();
        QVERIFY(!host->isVisible());
        Q_EMIT controller.hostSessionActivated(QStringLiteral("Ana Lima"));
        QCOMPARE(fixture.window->hostWindow(), host);
        QVERIFY(host->isVisible());
        QCOMPARE(labelText(*host, QStringLiteral("peerHeadline")), QStringLiteral("Ana Lima"));
        QCOMPARE(labelText(*host, QStringLiteral("sessionStatePill")), QStringLiteral("Connected"));
        // The embedded viewer and the one host window, nothing more.
        QCOMPARE(fixture.window->findChildren<SessionWindow *>().size(), 2);

        // Its controls were connected once: one pause, one audit line.
        QAbstractButton *pause = visibleControl(*host, QStringLiteral("Pause Control"));
        // Pausing once must produce exactly one control_paused audit line. A second line would
        // mean the reused window's controls were connected again on reactivation.
        QVERIFY(pause);
        QTest::mouseClick(pause, Qt::LeftButton);
        QTRY_COMPARE(fixture.auditEvents(QStringLiteral("control_paused")).size(), 1);
        // The extra wait lets a duplicate audit line arrive before the count is checked a second
        // time.
        QTest::qWait(50);
        QCOMPARE(fixture.auditEvents(QStringLiteral("control_paused")).size(), 1);
    }

    // An outgoing request followed by a viewer activation opens one session tab. A disconnect with
    // no host window only closes that tab, leaving the embedded viewer as the sole SessionWindow.
    void disconnectWithoutHostWindowOnlyResetsTheHome()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        SessionController &controller = *fixture.controller;
        Q_EMIT controller.outgoingConnectionRequested(QStringLiteral("482 913 775"));
        Q_EMIT controller.viewerSessionActivated(QStringLiteral("Priya's Laptop"));
        // Two tabs: the pinned dashboard plus the session.
        QCOMPARE(fixture.home().tabBar()->count(), 2);
        Q_EMIT controller.sessionDisconnected();
        QCOMPARE(fixture.home().tabBar()->count(), 1);
        QVERIFY(!fixture.home().isSessionActive());
        QVERIFY(!fixture.window->hostWindow());
        QCOMPARE(fixture.window->findChildren<SessionWindow *>().size(), 1);
    }

    // Connect trims the typed target, so "  482 913 775 " is posted and its tab is labelled "482
    // 913 775". The new tab becomes current and shows the session view before any answer arrives.
    void connectFromTheDashboardRequestsASession()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        QVERIFY(fixture.signalingUp());
        mirel::ui::HomeScreen &home = fixture.home();
        QTest::keyClicks(home.connectionBar()->input(), QStringLiteral("  482 913 775 "));
        QTest::mouseClick(buttonWithText(home.connectionBar(), QStringLiteral("Connect")), Qt::LeftButton);
        QTRY_COMPARE(fixture.server.requestsTo(QStringLiteral("/api/sessions/request")).size(), 1);
        const QJsonObject body = fixture.server.requestsTo(QStringLiteral("/api/sessions/request")).first().json();
        QCOMPARE(body.value(QStringLiteral("target")).toString(), QStringLiteral("482 913 775"));
        QCOMPARE(home.tabBar()->tabText(home.tabBar()->currentIndex()), QStringLiteral("482 913 775"));
        QVERIFY(home.sessionView()->isVisible());

        // Closing its tab withdraws the request.
        QTest::mouseClick(home.tabBar()->tabButton(1, QTabBar::RightSide), Qt::LeftButton);
        // Closing tab 1, the session tab, withdraws the request and returns the controller to
        // Disconnected.
        QTRY_COMPARE(fixture.controller->state(), mirel::core::SessionState::Disconnected);
        QCOMPARE(home.tabBar()->count(), 1);
    }
};

// Returns qExec's result, which is zero when every test passes, so a shared test main can combine
// it with other suites.
int runMainWindowSessionTest(int argc, char **argv)
{
    MainWindowSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sessiontest.moc"
