/*
 * Exercises SessionWindow in its viewer and host modes: which panels, flags and style each mode
 * gives, the texts built from peer name, security data and status, the activity log, and the
 * signals its buttons, tiles and menu emit. Widgets are reached by object name, accessible name or
 * glyph through small helpers, and emitted input is collected from inputEventRequested. The
 * activity log starts with a request line present from construction, which is why several
 * comparisons skip it with mid(1).
 */
#include "support/sessionwindowlookup.h"
#include "ui/session/remotesurfacewidget.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

using namespace mirel::input;
using mirel::ui::SessionWindow;

namespace {

// Searches every descendant of window by object name.
QLabel *label(const QWidget &window, const char *objectName)
{
    return window.findChild<QLabel *>(QString::fromLatin1(objectName));
}

// Appends each requested input event in emission order.
void collectInput(SessionWindow &window, std::vector<InputEvent> &events)
{
    QObject::connect(&window, &SessionWindow::inputEventRequested,
                     [&events](const InputEvent &event) { events.push_back(event); });
}

QImage grayFrame(QSize size)
{
    QImage frame(size, QImage::Format_ARGB32);
    frame.fill(Qt::gray);
    return frame;
}

// The caption is the first direct QLabel child of the button's parent, so it reads the label next
// to the button, or an empty string if there is none.
QString tileCaption(const QWidget *tileButton)
{
    const auto *caption = tileButton->parentWidget()->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    return caption ? caption->text() : QString();
}

} // namespace

class SessionWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modeSwitchTogglesPanelsFlagsAndStyle_data()
    {
        // Modes are applied in order; 1 selects host, and any other value, 0 or 7, gives viewer
        // and undoes an earlier host switch.
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("topLevelWithParent");
        QTest::addColumn<QSize>("size");

        QTest::newRow("viewer after construction") << QList<int>{} << "viewer" << false << QSize(1180, 760);
        QTest::newRow("host") << QList<int>{1} << "host" << true << QSize(760, 446);
        QTest::newRow("host, then viewer again") << QList<int>{1, 0} << "viewer" << false << QSize(1180, 760);
        QTest::newRow("any other mode is viewer") << QList<int>{1, 7} << "viewer" << false << QSize(1180, 760);
    }
    void modeSwitchTogglesPanelsFlagsAndStyle()
    {
        QFETCH(QList<int>, modes);
        QFETCH(QString, property);
        QFETCH(bool, topLevelWithParent);
        QFETCH(QSize, size);

        QWidget owner;
        // Parented to owner: as a viewer the window is an embedded child, while host mode makes it
        // a window of its own despite the parent.
        auto *window = new SessionWindow(&owner);
        for (int mode : modes)
            window->setSessionMode(mode);

        const bool host = property == QLatin1String("host");
        QCOMPARE(window->property("sessionMode").toString(), property);
        QCOMPARE(window->isWindow(), topLevelWithParent);
        QCOMPARE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), host);
        // The host's panel may need more height than the nominal size: never less.
        QCOMPARE(window->width(), size.width());
        // The host height may grow to fit its panel, so only a lower bound is checked.
        QVERIFY(host ? window->height() >= size.height() : window->height() == size.height());
        QCOMPARE(panel(*window, QStringLiteral("surfaceShell"))->isHidden(), host);
        QCOMPARE(panel(*window, QStringLiteral("identityPanel"))->isHidden(), !host);
        QCOMPARE(panel(*window, QStringLiteral("assistantPanel"))->isHidden(), !host);
        QCOMPARE(panel(*window, QStringLiteral("assistantPanel"))->minimumWidth(), host ? 340 : 318);
        // The toolbar starts hidden in both modes.
        QVERIFY(toolbarOf(*window)->isHidden());
        // Only host mode shows the window; the viewer stays hidden until shown.
        QCOMPARE(window->isVisible(), host);

        // The property selectors reach the children: the host's panels are light.
        window->setSessionMode(host ? 1 : 0);
        const QImage image = window->grab().toImage();
        const QColor background = image.pixelColor(3, 3);
        QCOMPARE(background.lightness() > 128, host);
        if (host) {
            // Nothing of the identity panel is squeezed below its own minimum.
            for (auto *tile : window->findChildren<QFrame *>(QStringLiteral("permissionTile")))
                QVERIFY(tile->height() >= tile->minimumSizeHint().height());
        }
    }

    void peerNameFollowsTheMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("subLine");

        const QString viewerSub = QStringLiteral("Support controls stay visible while the remote desktop is open.");
        const QString hostSub = QStringLiteral("Connected session remains visible and can be disconnected instantly.");
        // The trimmed name, or Remote Device when blank or empty, feeds the surface, the headline
        // and the caption alike; only the sub line is fixed per mode.
        QTest::newRow("viewer") << 0 << " Office PC " << "Office PC" << "Connected to Office PC" << viewerSub;
        QTest::newRow("viewer, blank") << 0 << "   " << "Remote Device" << "Connected to Remote Device" << viewerSub;
        QTest::newRow("host") << 1 << "Ada" << "Ada" << "Ada is connected to your device" << hostSub;
        QTest::newRow("host, empty") << 1 << "" << "Remote Device" << "Remote Device is connected to your device"
                                     << hostSub;
    }
    void peerNameFollowsTheMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, display);
        QFETCH(QString, caption);
        QFETCH(QString, subLine);

        SessionWindow window;
        window.setSessionMode(mode);
        window.setPeerName(name);
        QCOMPARE(window.remoteSurface()->currentTargetName(), display);
        QCOMPARE(label(window, "peerHeadline")->text(), display);
        QCOMPARE(label(window, "peerSub")->text(), subLine);
        QCOMPARE(label(window, "viewerToolbarCaption")->text(), caption);
        // In viewer mode the caption label is hidden and the same text becomes the toolbar's
        // tooltip instead.
        QCOMPARE(label(window, "viewerToolbarCaption")->isHidden(), mode == 0);
        if (mode == 0)
            QCOMPARE(toolbarOf(window)->toolTip(), caption);
    }

    // Each mode shows in its own place what the two users compare, or that
    // the session is not encrypted.
    void securityLineFollowsTheMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        const QString fingerprint = QStringLiteral("3F2A 9C01 77B0 1E4D 0A0A 5C3B 9D11 E8F2");
        // The six-digit code is shown split into two groups of three, followed by the peer key on
        // a second line.
        const QString encrypted = QStringLiteral("End-to-end encrypted. Session code: 042 917\nPeer key: ") + fingerprint;
        QTest::newRow("viewer") << 0 << "042917" << encrypted;
        QTest::newRow("host") << 1 << "042917" << encrypted;
        QTest::newRow("viewer, in the clear") << 0 << "" << "This session is not encrypted.";
        QTest::newRow("host, in the clear") << 1 << "" << "This session is not encrypted.";
    }
    void securityLineFollowsTheMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        SessionWindow window;
        window.setSessionMode(mode);
        // An empty code stands for an unencrypted session, so no fingerprint is passed with it.
        window.setSessionSecurity(code, code.isEmpty() ? QString() : QStringLiteral("3F2A 9C01 77B0 1E4D 0A0A 5C3B 9D11 E8F2"));
        // Viewer and host show the line in differently named labels.
        const char *shown = mode == 0 ? "viewerSecurity" : "sessionSecurity";
        QCOMPARE(label(window, shown)->text(), expected);
        // The label also carries an encrypted flag matching whether a code was given.
        QCOMPARE(label(window, shown)->property("encrypted").toBool(), !code.isEmpty());
    }

    void activityDropsRepeatsAndBlanks()
    {
        SessionWindow window;
        // Repeats are dropped after trimming and only against the newest entry: the second line
        // trims to the first and is dropped, the blank one is ignored, the two status messages
        // collapse into one Connected, and the last Waiting for approval is kept because Connected
        // came between.
        window.addActivity(QStringLiteral("Waiting for approval"));
        window.addActivity(QStringLiteral("  Waiting for approval "));
        window.addActivity(QStringLiteral("    "));
        window.setStatusMessage(QStringLiteral(" Connected "));
        window.setStatusMessage(QStringLiteral("Connected"));
        window.addActivity(QStringLiteral("Waiting for approval"));

        QCOMPARE(activityTexts(window), (QStringList{QStringLiteral("Session request received"),
                                                     QStringLiteral("Waiting for approval"),
                                                     QStringLiteral("Connected"),
                                                     QStringLiteral("Waiting for approval")}));
        const auto *list = window.findChild<QListWidget *>(QStringLiteral("activityList"));
        // Each list item shows a two-digit hour and minute, four spaces, then the text.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d    Connected$"))
                    .match(list->item(2)->text())
                    .hasMatch());
        // A status message also sets the surface status line and the state pill, trimmed.
        QCOMPARE(window.remoteSurface()->currentStatusLine(), QStringLiteral("Connected"));
        QCOMPARE(label(window, "sessionStatePill")->text(), QStringLiteral("Connected"));
    }

    void controlFlagReachesTheSurface()
    {
        SessionWindow window;
        window.setRemoteControlEnabled(true);
        QVERIFY(window.remoteSurface()->isControlEnabled());

        // Without a status the placeholder explains why there is no control yet.
        window.setStatusMessage(QStringLiteral("  "));
        window.setRemoteControlEnabled(false);
        QVERIFY(!window.remoteSurface()->isControlEnabled());
        QCOMPARE(window.remoteSurface()->currentStatusLine(),
                 QStringLiteral("Approval may be required before keyboard and mouse control can begin."));
        // Each control change adds a log line: enabled, then view-only.
        QCOMPARE(activityTexts(window).mid(1),
                 (QStringList{QStringLiteral("Remote control enabled"), QStringLiteral("View-only mode active")}));

        window.setStatusMessage(QStringLiteral("Waiting for approval"));
        // With a status set, that status replaces the placeholder.
        window.setRemoteControlEnabled(false);
        QCOMPARE(window.remoteSurface()->currentStatusLine(), QStringLiteral("Waiting for approval"));
    }

    void framesAndSurfaceEventsInViewerModeOnly()
    {
        SessionWindow window;
        std::vector<InputEvent> events;
        collectInput(window, events);
        const QImage frame = grayFrame(QSize(640, 360));
        window.setSessionMode(1);
        // Frames are ignored in host mode, so the surface keeps none.
        window.setRemoteFrame(frame);
        QVERIFY(window.remoteSurface()->currentFrame().isNull());

        window.setSessionMode(0);
        window.setRemoteFrame(frame);
        QCOMPARE(window.remoteSurface()->currentFrame().size(), frame.size());
        window.setRemoteControlEnabled(true);
        auto *surface = window.remoteSurface();
        // The surface size matches the frame, so (320, 180) lands on the frame centre and maps.
        surface->resize(640, 360);
        const QPointF centre(320, 180);
        QMouseEvent move(QEvent::MouseMove, centre, surface->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
        QCOMPARE(events.size(), 1u);
        // One event with sequence 1: nothing was emitted before it, host mode included.
        QCOMPARE(events.front().sequence, 1);

        window.clearRemoteFrame();
        QVERIFY(surface->currentFrame().isNull());
    }

    void qualityMenuRecordsAndForwardsChanges()
    {
        SessionWindow window;
        QSignalSpy changed(&window, &SessionWindow::qualityModeChanged);
        // The first QMenu found is taken to be the quality menu.
        auto *menu = window.findChild<QMenu *>();
        // Helpers find an action by its text, null when absent, and list the checked entries.
        auto action = [menu](const QString &text) {
            for (QAction *candidate : menu->actions()) {
                if (candidate->text() == text)
                    return candidate;
            }
            return static_cast<QAction *>(nullptr);
        };
        auto checkedEntries = [menu] {
            QStringList checked;
            for (QAction *candidate : menu->actions()) {
                if (candidate->isChecked())
                    checked << candidate->text();
            }
            return checked;
        };
        // Auto is checked from the start, and the quality button's accessible name carries the
        // mode.
        QCOMPARE(checkedEntries(), QStringList{QStringLiteral("Auto")});
        QVERIFY(iconButton(window, QStringLiteral("Video quality: Auto")));

        // Choosing HD emits one signal carrying the text, moves the check mark and renames the
        // button.
        action(QStringLiteral("HD"))->trigger();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.front().front().toString(), QStringLiteral("HD"));
        QCOMPARE(checkedEntries(), QStringList{QStringLiteral("HD")});
        QVERIFY(iconButton(window, QStringLiteral("Video quality: HD")));
        QCOMPARE(window.currentQualityMode(), QStringLiteral("HD"));

        // The current entry again: no log line, no signal, and it stays checked.
        action(QStringLiteral("HD"))->trigger();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(checkedEntries(), QStringList{QStringLiteral("HD")});
        // Only one quality line is logged after the initial entry.
        QCOMPARE(activityTexts(window),
                 (QStringList{QStringLiteral("Session request received"), QStringLiteral("Video quality set to HD")}));
    }

    void pauseTogglesFromEitherControl()
    {
        SessionWindow window;
        QSignalSpy pause(&window, &SessionWindow::pauseControlRequested);
        // The glyph numbers serve only to locate the toolbar button and the tile.
        auto *toolbarButton = iconButtonWithGlyph(window, 11);
        auto *tile = iconButtonWithGlyph(window, 14);
        QCOMPARE(tile->accessibleName(), QStringLiteral("Pause Control"));

        // The toolbar button emits true, and both controls switch to offering resume.
        toolbarButton->click();
        QCOMPARE(pause.size(), 1);
        QCOMPARE(pause.back().front().toBool(), true);
        QCOMPARE(toolbarButton->accessibleName(), QStringLiteral("Resume Control"));
        QCOMPARE(toolbarButton->toolTip(), QStringLiteral("Resume Control"));
        QCOMPARE(toolbarButton->accentColor(), QColor("#caa35a"));
        // The tile says what a click on it does now, and in viewer mode the
        // viewer's own input stops flowing.
        QCOMPARE(tile->accessibleName(), QStringLiteral("Resume Control"));
        QCOMPARE(tileCaption(tile), QStringLiteral("Resume control"));
        QVERIFY(window.remoteSurface()->isInputPaused());

        // The tile toggles the shared state back, emitting false.
        tile->click();
        QCOMPARE(pause.size(), 2);
        QCOMPARE(pause.back().front().toBool(), false);
        QCOMPARE(toolbarButton->accessibleName(), QStringLiteral("Pause Control"));
        QCOMPARE(toolbarButton->accentColor(), QColor("#2f80ff"));
        QCOMPARE(tileCaption(tile), QStringLiteral("Pause control"));
        QVERIFY(!window.remoteSurface()->isInputPaused());

        // The owner reporting a state does not ask for it back.
        window.setPausedState(true);
        QCOMPARE(pause.size(), 2);
        QVERIFY(window.isControlPaused());
        // All three state changes are logged, the reported one included.
        QCOMPARE(activityTexts(window).mid(1),
                 (QStringList{QStringLiteral("Remote control paused"), QStringLiteral("Remote control resumed"),
                              QStringLiteral("Remote control paused")}));
    }

    void requestsFromButtonsAndTiles()
    {
        SessionWindow window;
        window.setSessionMode(1);
        QSignalSpy files(&window, &SessionWindow::fileTransferRequested);
        QSignalSpy disconnects(&window, &SessionWindow::disconnectRequested);
        auto *tabs = window.findChild<QTabWidget *>();

        // A file request also switches the tab widget to index 1; Session Activity goes back to 0.
        iconButtonWithGlyph(window, 9)->click(); // the tile
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(files.size(), 1);
        iconButton(window, QStringLiteral("Session Activity"))->click();
        QCOMPARE(tabs->currentIndex(), 0);
        iconButtonWithGlyph(window, 10)->click(); // the toolbar's
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(files.size(), 2);
        // Clicks every push button with either text; the counts expect one of each.
        for (auto *button : window.findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Open File Transfer") || button->text() == QLatin1String("Disconnect"))
                button->click();
        }
        QCOMPARE(files.size(), 3);
        QCOMPARE(disconnects.size(), 1);
        // The button found by glyph 29 is a second way to request a disconnect.
        iconButtonWithGlyph(window, 29)->click();
        QCOMPARE(disconnects.size(), 2);
    }

    // The host sees how long the approval still runs and may extend it in
    // its last minute; the viewer's window shows neither.
    void approvalClock_data()
    {
        // Under an hour the clock is m:ss, from an hour on h:mm:ss: 3725 s is 1 h 2 min 5 s, shown
        // 1:02:05, and 598 s is 9:58. Whether the extension is offered comes from the caller, not
        // from secondsLeft.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("shown");
        QTest::newRow("just approved") << 1 << 598 << false << "Time left 9:58";
        QTest::newRow("last minute") << 1 << 59 << true << "Time left 0:59";
        QTest::newRow("over an hour") << 1 << 3725 << false << "Time left 1:02:05";
        QTest::newRow("viewer") << 0 << 59 << true << QString();
    }

    void approvalClock()
    {
        QFETCH(int, mode);
        QFETCH(int, secondsLeft);
        QFETCH(bool, offered);
        QFETCH(QString, shown);
        SessionWindow window;
        window.setSessionMode(mode);
        // Shown so that isVisible reflects the labels' own visibility.
        window.show();
        QSignalSpy extensions(&window, &SessionWindow::extendApprovalRequested);
        window.setApprovalTime(secondsLeft, offered);
        QLabel *timeLeft = label(window, "approvalTime");
        QCOMPARE(timeLeft->isVisible(), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(timeLeft->text(), shown);
        auto *extend = window.findChild<QPushButton *>(QStringLiteral("extendApprovalButton"));
        // The extend button needs both the offer and host mode; the viewer row offers it but
        // nothing is shown.
        QCOMPARE(extend->isVisible(), offered && mode == SessionWindow::HostMode);
        if (extend->isVisible()) {
            // A click emits one extension request.
            QTest::mouseClick(extend, Qt::LeftButton);
            QCOMPARE(extensions.size(), 1);
        }
        // Clearing hides both the time and the button.
        window.clearApprovalTime();
        QVERIFY(!timeLeft->isVisible() && !extend->isVisible());
    }

    void switchAppSendsAltTab()
    {
        SessionWindow window;
        std::vector<InputEvent> events;
        collectInput(window, events);
        // A click emits the Alt+Tab key events and logs a line.
        iconButton(window, QStringLiteral("Switch App"))->click();
        verifyAltTab(events);
        QCOMPARE(activityTexts(window).last(), QStringLiteral("Switch app requested"));
    }

    // Ctrl+Alt+Tab in the window becomes Alt+Tab on the other side, also while
    // the surface has the keyboard under control (it still forwards the keys
    // themselves, with their own sequence numbers).
    void ctrlAltTabSendsAltTab()
    {
        SessionWindow window;
        std::vector<InputEvent> events;
        collectInput(window, events);
        window.setRemoteFrame(grayFrame(QSize(320, 200)));
        // Control is on and a frame is set, so the surface forwards key events too.
        window.setRemoteControlEnabled(true);
        window.show();
        window.activateWindow();
        // keyClick needs an active window and the surface focused for the keys to reach the
        // surface.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.remoteSurface()->setFocus();

        QTest::keyClick(window.remoteSurface(), Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
        // Forwarded keys carry sequence numbers from 1, so keeping sequence 0 leaves only the
        // Alt+Tab the window made itself.
        std::erase_if(events, [](const InputEvent &event) { return event.sequence != 0; });
        verifyAltTab(events);
    }

private:
    // Expects four key events: the first code pressed, the second pressed and released, then the
    // first released, so one key is held around a tap of the other. Sequence 0 marks events the
    // window made itself rather than ones the surface forwarded.
    static void verifyAltTab(const std::vector<InputEvent> &events)
    {
        struct Expected {
            int keyCode;
            int scanCode;
            bool pressed;
        };
        const Expected expected[] = {{18, 0x38, true}, {9, 0x0F, true}, {9, 0x0F, false}, {18, 0x38, false}};
        QCOMPARE(events.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            QCOMPARE(events[i].type, InputEventType::Key);
            QCOMPARE(events[i].keyCode, expected[i].keyCode);
            QCOMPARE(events[i].scanCode, expected[i].scanCode);
            QCOMPARE(events[i].pressed, expected[i].pressed);
            QCOMPARE(events[i].extendedKey, false);
            QCOMPARE(events[i].sequence, 0);
        }
    }
};

// Returns QTest::qExec's result for main to count.
int runSessionWindowTest(int argc, char **argv)
{
    SessionWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "windowtest.moc"
