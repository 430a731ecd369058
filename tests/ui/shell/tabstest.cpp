/*
 * Exercises the home screen's browser-like tab strip on a bare HomeScreen, with no controller or
 * server behind it. Tab 0 is the pinned dashboard and session tabs follow it; the current tab
 * decides whether the session view or the connection bar shows. Tests drive the screen through its
 * own methods (beginOutgoingSession, activateViewerSession, endSession, setLinkLost) or by
 * clicking tab buttons. They then read tab texts, tab data, visibility and the signals the screen
 * emits. init builds and exposes a fresh HomeScreen before each test and cleanup destroys it, so
 * tabs and sessions never carry over from one test to the next.
 */
#include "support/shelllookup.h"

#include "ui/session/sessionwindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>

#include <memory>

using mirel::ui::HomeScreen;
using namespace mirel::shelltest;

namespace {

// Each tab's close button sits on its right side. qobject_cast yields null if the widget there is
// not a button.
QAbstractButton *closeButton(const HomeScreen &home, int index)
{
    return qobject_cast<QAbstractButton *>(home.tabBar()->tabButton(index, QTabBar::RightSide));
}

// Collects the tab labels in order, so the whole strip can be compared in a single QCOMPARE.
QStringList tabTexts(const HomeScreen &home)
{
    QStringList texts;
    for (int index = 0; index < home.tabBar()->count(); ++index)
        texts << home.tabBar()->tabText(index);
    return texts;
}

// The new-tab button is found by its object name, so renaming that button breaks every test that
// opens a tab.
QPushButton *newTabButton(const HomeScreen &home)
{
    return home.findChild<QPushButton *>(QStringLiteral("newTabButton"));
}

// Reads the session view's headline, which shows either the peer's name or a placeholder.
QString peerHeadline(const HomeScreen &home)
{
    return home.sessionView()->findChild<QLabel *>(QStringLiteral("peerHeadline"))->text();
}

} // namespace

// The browser-like tab strip: a pinned dashboard, one tab per session, and
// which page shows.
class HomeTabsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeScreen> home;

private Q_SLOTS:
    // The fixed size and the wait for exposure give the tab bar and its close buttons real
    // geometry. Without them, mouse clicks would have nothing to land on and isVisible checks
    // would prove nothing.
    void init()
    {
        home = std::make_unique<HomeScreen>();
        home->resize(1365, 768);
        home->show();
        QVERIFY(QTest::qWaitForWindowExposed(home.get()));
    }

    void cleanup() { home.reset(); }

    // The dashboard's close button is present and visible but does nothing. Neither a real click
    // nor a direct tabCloseRequested(0) emission may change the strip or request a disconnect.
    void dashboardTabStaysPinned()
    {
        QSignalSpy disconnects(home.get(), &HomeScreen::sessionDisconnectRequested);
        QAbstractButton *close = closeButton(*home, 0);
        QVERIFY(close);
        QCOMPARE(close->objectName(), QStringLiteral("chromeTabCloseButton"));
        QCOMPARE(close->text(), QString(QChar(0x00D7)));
        QCOMPARE(close->toolTip(), QStringLiteral("Dashboard tab stays pinned"));
        QVERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        Q_EMIT home->tabBar()->tabCloseRequested(0);
        QCOMPARE(tabTexts(*home), QStringList{QStringLiteral("Dashboard")});
        QCOMPARE(home->tabBar()->tabData(0).toString(), QStringLiteral("dashboard"));
        QCOMPARE(disconnects.size(), 0);
    }

    // Rows cover both entry points: outgoing rows call beginOutgoingSession and the others call
    // activateViewerSession. Names are trimmed and inner runs of spaces are simplified. A name of
    // spaces alone falls back to "Remote Device". Tab labels are cut to 26 characters while the
    // headline keeps the full name, so a 30-character name shows its first 26 characters in the
    // tab.
    void sessionTabsAreNamedAfterTheirPeer_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("peer");
        const QString thirty = QStringLiteral("Workstation-in-the-back-office");
        QTest::newRow("30-character target") << true << thirty << thirty.left(26) << thirty;
        QTest::newRow("30-character peer") << false << thirty << thirty.left(26) << thirty;
        QTest::newRow("padded target") << true << "  482 913 775 " << "482 913 775" << "482 913 775";
        QTest::newRow("inner spaces simplified") << false << "Priya   Nair" << "Priya Nair" << "Priya Nair";
        QTest::newRow("nameless peer") << false << "   " << "Remote Device" << "Remote Device";
    }

    // Either entry point opens tab 1 as current, tagged "session", with a "Close tab" button. Only
    // a viewer activation counts as connected; an outgoing session is active but not yet
    // connected.
    void sessionTabsAreNamedAfterTheirPeer()
    {
        QFETCH(bool, outgoing);
        QFETCH(QString, name);
        QFETCH(QString, tab);
        QFETCH(QString, peer);
        if (outgoing)
            home->beginOutgoingSession(name);
        else
            home->activateViewerSession(name);
        QCOMPARE(tabTexts(*home), (QStringList{QStringLiteral("Dashboard"), tab}));
        QCOMPARE(home->tabBar()->currentIndex(), 1);
        QCOMPARE(home->tabBar()->tabData(1).toString(), QStringLiteral("session"));
        QCOMPARE(closeButton(*home, 1)->toolTip(), QStringLiteral("Close tab"));
        QVERIFY(home->sessionView()->isVisible());
        QCOMPARE(peerHeadline(*home), peer);
        QVERIFY(home->isSessionActive());
        QCOMPARE(home->isSessionConnected(), !outgoing);
    }

    // An activation after an outgoing request renames that same tab to the peer instead of adding
    // a second one, and marks the session connected.
    void approvedRequestKeepsItsTab()
    {
        home->beginOutgoingSession(QStringLiteral("482 913 775"));
        home->activateViewerSession(QStringLiteral("Priya's Laptop"));
        QCOMPARE(tabTexts(*home), (QStringList{QStringLiteral("Dashboard"), QStringLiteral("Priya's Laptop")}));
        QVERIFY(home->isSessionConnected());
    }

    // A blank target is turned away before any tab is created, so no session starts.
    void blankTargetOpensNothing()
    {
        home->beginOutgoingSession(QStringLiteral("  "));
        QCOMPARE(home->tabBar()->count(), 1);
        QVERIFY(!home->isSessionActive());
    }

    // Closing the current session tab emits one disconnect request, clears the session and shows
    // the connection bar again.
    void closingTheCurrentSessionTabDisconnects()
    {
        home->activateViewerSession(QStringLiteral("Priya"));
        QSignalSpy disconnects(home.get(), &HomeScreen::sessionDisconnectRequested);
        QTest::mouseClick(closeButton(*home, 1), Qt::LeftButton);
        QCOMPARE(disconnects.size(), 1);
        QVERIFY(!home->isSessionActive());
        QVERIFY(!home->isSessionConnected());
        QCOMPARE(tabTexts(*home), QStringList{QStringLiteral("Dashboard")});
        QVERIFY(!home->sessionView()->isVisible());
        QVERIFY(home->connectionBar()->isVisible());
    }

    // A new tab opens at index 2 beside the live session. Closing it leaves the session running,
    // with control still allowed and not paused. Only the session tab's own close button ends the
    // session, and it does so even when another tab is current.
    void aNewTabLeavesTheLiveSessionAloneAndOnlyItsOwnTabEndsIt()
    {
        home->beginOutgoingSession(QStringLiteral("482 913 775"));
        home->activateViewerSession(QStringLiteral("Priya"));
        home->setRemoteControlAllowed(true);
        QTest::mouseClick(newTabButton(*home), Qt::LeftButton);
        QCOMPARE(home->tabBar()->currentIndex(), 2);
        QVERIFY(!home->sessionView()->isVisible()); // the new tab offers the address field
        QVERIFY(home->connectionBar()->isVisible());

        QSignalSpy disconnects(home.get(), &HomeScreen::sessionDisconnectRequested);
        QTest::mouseClick(closeButton(*home, 2), Qt::LeftButton);
        QCOMPARE(disconnects.size(), 0);
        QVERIFY(home->isSessionActive());
        home->tabBar()->setCurrentIndex(1);
        QVERIFY(home->sessionView()->isVisible());
        QVERIFY(home->sessionView()->remoteSurface()->isControlEnabled()); // not turned view-only
        QVERIFY(!home->sessionView()->isControlPaused());

        // Closed from another tab, the session's own tab still ends it.
        QTest::mouseClick(newTabButton(*home), Qt::LeftButton);
        // Tab 1 is the session tab, closed while the new tab is the current one.
        QTest::mouseClick(closeButton(*home, 1), Qt::LeftButton);
        QCOMPARE(disconnects.size(), 1);
        QVERIFY(!home->isSessionActive());
    }

    // An empty new tab sits at index 1 and closes without a disconnect request, since no session
    // is behind it.
    void closingATabWithoutASessionDisconnectsNothing()
    {
        QTest::mouseClick(newTabButton(*home), Qt::LeftButton);
        QSignalSpy disconnects(home.get(), &HomeScreen::sessionDisconnectRequested);
        QTest::mouseClick(closeButton(*home, 1), Qt::LeftButton);
        QCOMPARE(disconnects.size(), 0);
        QCOMPARE(home->tabBar()->count(), 1);
        QVERIFY(!home->sessionView()->isVisible());
    }

    // The new tab takes the "New Session" placeholder and focuses the address field. Any text
    // already in the field is selected, so typing replaces it.
    void newTabButtonOpensAnEmptySession()
    {
        home->connectionBar()->input()->setText(QStringLiteral("482 913 775"));
        QTest::mouseClick(newTabButton(*home), Qt::LeftButton);
        QCOMPARE(tabTexts(*home), (QStringList{QStringLiteral("Dashboard"), QStringLiteral("New Session")}));
        QCOMPARE(home->tabBar()->currentIndex(), 1);
        QVERIFY(home->sessionView()->isVisible());
        QCOMPARE(peerHeadline(*home), QStringLiteral("New Session"));
        QCOMPARE(sectionPill(*home)->text(), QStringLiteral("Enter a remote address to start a new session."));
        QCOMPARE(home->focusWidget(), home->connectionBar()->input());
        QCOMPARE(home->connectionBar()->input()->selectedText(), QStringLiteral("482 913 775"));
    }

    // Switching to the dashboard only hides the view; the session stays active and connected, and
    // switching back to tab 1 shows it again.
    void dashboardTabHidesTheSessionWithoutEndingIt()
    {
        home->activateViewerSession(QStringLiteral("Priya"));
        home->tabBar()->setCurrentIndex(0);
        QVERIFY(!home->sessionView()->isVisible());
        QVERIFY(home->isSessionActive());
        QVERIFY(home->isSessionConnected());
        home->tabBar()->setCurrentIndex(1);
        QVERIFY(home->sessionView()->isVisible());
    }

    // endSession closes every extra tab, including an empty new one, resets the headline to
    // "Remote Device" and leaves the dashboard pinned.
    void endingTheSessionResetsTheTabs()
    {
        home->activateViewerSession(QStringLiteral("Priya"));
        QTest::mouseClick(newTabButton(*home), Qt::LeftButton);
        home->endSession();
        QCOMPARE(tabTexts(*home), QStringList{QStringLiteral("Dashboard")});
        QVERIFY(!home->isSessionActive());
        QVERIFY(!home->isSessionConnected());
        QVERIFY(!home->sessionView()->isVisible());
        QCOMPARE(peerHeadline(*home), QStringLiteral("Remote Device"));
        QCOMPARE(closeButton(*home, 0)->toolTip(), QStringLiteral("Dashboard tab stays pinned"));
    }

    // The HomeScreen forwards each signal of its SessionWindow once, with the argument intact. A
    // quality change also shows a toast built from the mode name: "HD" gives "Video quality set to
    // HD".
    void sessionViewRequestsArePassedOn()
    {
        QSignalSpy disconnects(home.get(), &HomeScreen::sessionDisconnectRequested);
        QSignalSpy files(home.get(), &HomeScreen::fileTransferRequested);
        QSignalSpy quality(home.get(), &HomeScreen::sessionQualityModeChanged);
        QSignalSpy inputs(home.get(), &HomeScreen::sessionInputEventRequested);
        mirel::ui::SessionWindow *view = home->sessionView();
        Q_EMIT view->disconnectRequested();
        Q_EMIT view->fileTransferRequested();
        Q_EMIT view->qualityModeChanged(QStringLiteral("HD"));
        mirel::input::InputEvent event;
        event.x = 0.25;
        Q_EMIT view->inputEventRequested(event);
        QCOMPARE(disconnects.size(), 1);
        QCOMPARE(files.size(), 1);
        QCOMPARE(quality.size(), 1);
        QCOMPARE(quality.first().first().toString(), QStringLiteral("HD"));
        QCOMPARE(shownToast(*home), QStringLiteral("Video quality set to HD"));
        QCOMPARE(inputs.size(), 1);
        // The event travels through QVariant, so reading x back as 0.25 shows the argument
        // survived forwarding.
        QCOMPARE(inputs.first().first().value<mirel::input::InputEvent>().x, 0.25);
    }

    // setLinkLost toggles the reconnecting notice on the same surface widget. endSession clears
    // the notice even while the link is still marked lost.
    void aLostLinkIsSaidOverThePicture()
    {
        home->activateViewerSession(QStringLiteral("Priya"));
        const mirel::ui::RemoteSurfaceWidget *surface = home->sessionView()->remoteSurface();
        home->setLinkLost(true);
        QVERIFY(surface->isReconnecting());
        home->setLinkLost(false);
        QVERIFY(!surface->isReconnecting());
        home->setLinkLost(true);
        home->endSession(); // a new session does not start under an old notice
        QVERIFY(!surface->isReconnecting());
    }

    // Withholding remote control pauses the session view, and granting it again resumes the view.
    void remoteControlPermissionPausesTheView()
    {
        home->activateViewerSession(QStringLiteral("Priya"));
        home->setRemoteControlAllowed(false);
        QVERIFY(home->sessionView()->isControlPaused());
        home->setRemoteControlAllowed(true);
        QVERIFY(!home->sessionView()->isControlPaused());
    }
};

// Returns qExec's result, which is zero when every test passes, for a shared test main to combine.
int runHomeTabsTest(int argc, char **argv)
{
    HomeTabsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tabstest.moc"
