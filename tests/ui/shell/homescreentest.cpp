/*
 * Tests the home screen widget on its own, with no controller or main window behind it. Each test
 * builds a bare HomeScreen and drives it through its setters, its signals or simulated mouse and
 * key input. It then reads back pills, labels, list tiles, toasts and grid shape through the
 * uitest lookup helpers (sectionPill, connectPill, shownToast, gridUse and others). Each
 * data-driven test pairs a _data method, which fills the QTest rows, with a test method that
 * fetches one row per run. Tests that depend on visibility or geometry first resize to 1365×768,
 * show the widget and wait for it to be exposed, because hidden widgets report no visible children
 * and no real layout.
 */
#include "support/shelllookup.h"

#include "ui/dashboard/dashboardcard.h"
#include "ui/dashboard/quickactioncard.h"
#include "ui/dashboard/recentsessiontile.h"
#include "ui/session/sessionwindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using mirel::core::RecentDevice;
using mirel::ui::HomeScreen;
using mirel::ui::StatusPill;
using namespace mirel::shelltest;
using namespace mirel::uitest;

// Registers the tone enum with QMetaType so it can serve as a QTest column type and be read back
// with QFETCH; addColumn and QFETCH need the type registered.
Q_DECLARE_METATYPE(StatusPill::Tone)

namespace {

// Five devices whose IDs are spelled in different ways: plain digits, already grouped, dashed
// digits and a letter code. Three are online and two offline. recentDevicesFillBothLists expects
// these five to give five recent tiles and two favorites, the favorites being the first two
// devices in order.
QList<RecentDevice> fiveDevices()
{
    return {{QStringLiteral("Priya's Laptop"), QStringLiteral("482913775"), true},
            {QStringLiteral("Front Desk"), QStringLiteral("120 455 981"), false},
            {QStringLiteral("Warehouse PC"), QStringLiteral("77-31-40-22-9"), true},
            {QStringLiteral("Kiosk"), QStringLiteral("ABC-123"), false},
            {QStringLiteral("Build Server"), QStringLiteral("900100200"), true}};
}

// Finds the session view's state pill by its object name and dereferences it directly, so renaming
// that label in the session view breaks every caller.
QString sessionStatus(const HomeScreen &home)
{
    return home.sessionView()->findChild<QLabel *>(QStringLiteral("sessionStatePill"))->text();
}

// Clicks the navigation button whose text is the section name; buttonWithText returns one button,
// so exactly one click is sent.
void showSection(const HomeScreen &home, const QString &name)
{
    buttonWithText(&home, name)->click();
}

} // namespace

// The dashboard's own rules: ID formatting, status pills, the account button,
// the device lists, the connect submission and the reflowing grids.
class HomeScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the display form. Whitespace is trimmed. Five digits stay ungrouped, while six
    // or more are grouped in threes from the left, so seven digits give 482 913 7 and not 4 829
    // 137. Dashes, spaces and stray letters between digits are dropped, so ab-48 29-13x775 gives
    // 482 913 775. A code like AB7-K2Q keeps its letters and dash, and empty input stays empty.
    void formatsDeviceIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("five digits") << "12345" << "12345";
        QTest::newRow("five digits, padded") << "  12345 \t" << "12345";
        QTest::newRow("nine digits") << "482913775" << "482 913 775";
        QTest::newRow("nine digits, already grouped") << " 482 913 775 " << "482 913 775";
        QTest::newRow("seven digits") << "4829137" << "482 913 7";
        QTest::newRow("six digits between dashes") << "48-29-13" << "482 913";
        QTest::newRow("letters and dashes dropped") << "ab-48 29-13x775" << "482 913 775";
        QTest::newRow("a support code stays as typed") << " AB7-K2Q " << "AB7-K2Q";
        QTest::newRow("empty") << "" << "";
    }

    // formatDeviceId is a free function, so these rows need no widget at all.
    void formatsDeviceIds()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(mirel::ui::formatDeviceId(text), shown);
    }

    // Each row maps a status text to the tone that both pills must take. Case and padding are
    // ignored, and Unknown falls back to Neutral. Ready and Connected are Ready, while waiting,
    // connecting and reconnecting texts are Info. Failure sentences are Warning, and a sentence
    // that names both a disconnect and a reconnect is also Warning, not Info.
    void statusTextSetsBothPillsAndTheirTone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<StatusPill::Tone>("tone");
        QTest::newRow("disconnected") << "Disconnected" << StatusPill::Warning;
        QTest::newRow("reconnecting") << "Reconnecting" << StatusPill::Info;
        QTest::newRow("connected") << "Connected" << StatusPill::Ready;
        QTest::newRow("unknown") << "Unknown" << StatusPill::Neutral;
        QTest::newRow("ready") << "Ready" << StatusPill::Ready;
        QTest::newRow("waiting") << "Waiting for approval" << StatusPill::Info;
        QTest::newRow("connecting") << "Connecting" << StatusPill::Info;
        QTest::newRow("unable") << "Unable to accept request. Ask the other side to try again." << StatusPill::Warning;
        QTest::newRow("unknown target") << "No device has this ID or code." << StatusPill::Warning;
        QTest::newRow("offline target") << "The device is offline." << StatusPill::Warning;
        QTest::newRow("rejected") << "The host rejected the request." << StatusPill::Warning;
        QTest::newRow("session ended") << "The remote session ended." << StatusPill::Warning;
        QTest::newRow("request failed")
            << "Connection request failed. Check the ID/code or that the remote device is online." << StatusPill::Warning;
        QTest::newRow("no server") << "The server cannot be reached." << StatusPill::Warning;
        QTest::newRow("disconnect wins over reconnecting")
            << "Signaling disconnected. Reconnecting..." << StatusPill::Warning;
        QTest::newRow("case and padding") << "  CONNECTED  " << StatusPill::Ready;
    }

    void statusTextSetsBothPillsAndTheirTone()
    {
        QFETCH(QString, text);
        QFETCH(StatusPill::Tone, tone);
        HomeScreen home;
        // Start from a tone no row expects, so every row has to change it.
        home.setStatusText(QStringLiteral("Idle"));
        home.setStatusText(text);
        // The section header pill and the connect pill must agree on text and tone. The tone
        // dynamic property must hold toneName(tone), so the enum and its string form stay in step.
        for (StatusPill *pill : {sectionPill(home), connectPill(home)}) {
            QVERIFY(pill);
            QCOMPARE(pill->text(), text);
            QCOMPARE(pill->tone(), tone);
            QCOMPARE(pill->property("tone").toString(), StatusPill::toneName(tone));
        }
    }

    void statusTextLeavesAConnectedSessionAlone()
    {
        HomeScreen home;
        // Before any session is active, setStatusText drives the session state too: Connected
        // marks it connected, and Ready clears it again and appears in the session pill.
        home.setStatusText(QStringLiteral("Connected"));
        QVERIFY(home.isSessionConnected());
        home.setStatusText(QStringLiteral("Ready"));
        QVERIFY(!home.isSessionConnected());
        QCOMPARE(sessionStatus(home), QStringLiteral("Ready"));

        // Once a viewer session is active, general status text reaches only the section pill; the
        // session keeps showing Connected even though the text says Reconnecting.
        home.activateViewerSession(QStringLiteral("Priya"));
        home.setStatusText(QStringLiteral("Reconnecting"));
        QVERIFY(home.isSessionConnected());
        QCOMPARE(sessionStatus(home), QStringLiteral("Connected"));
        QCOMPARE(sectionPill(home)->text(), QStringLiteral("Reconnecting"));

        // The controller's own status does reach the session.
        home.setSessionStatus(QStringLiteral("Reconnecting"));
        QVERIFY(!home.isSessionConnected());
        QCOMPARE(sessionStatus(home), QStringLiteral("Reconnecting"));
    }

    // The button shows the trimmed e-mail. 26 characters fit, while 27 are cut to the first 23
    // plus three dots, which keeps the text at 26 characters. The tooltip keeps the full address.
    // Signing out, or signing in with a blank e-mail, both fall back to the sign-in text and
    // tooltip.
    void accountButtonShowsTheAccount_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        const QString email26 = QStringLiteral("abcdefghijklmnop@corvan.io");
        const QString email27 = QStringLiteral("abcdefghijklmnopq@corvan.io");
        QTest::newRow("26 characters fit") << true << email26 << email26 << "Signed in as " + email26;
        QTest::newRow("27 characters are cut") << true << email27 << email27.left(23) + "..." << "Signed in as " + email27;
        QTest::newRow("padded e-mail") << true << "  ana@corvan.io  " << "ana@corvan.io" << "Signed in as ana@corvan.io";
        QTest::newRow("signed out") << false << "ana@corvan.io" << "Sign in" << "Sign in or create your Corvane account";
        QTest::newRow("signed in without e-mail") << true << "   " << "Sign in" << "Sign in or create your Corvane account";
    }

    void accountButtonShowsTheAccount()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        HomeScreen home;
        home.setAuthState(signedIn, email, QStringLiteral("email"));
        QCOMPARE(home.accountButton()->text(), text);
        QCOMPARE(home.accountButton()->toolTip(), toolTip);

        // The busy state replaces the text and disables the button. Clearing it must restore
        // exactly the text and tooltip set before, so the account state has to survive the busy
        // phase.
        home.setAuthBusy(true);
        QCOMPARE(home.accountButton()->text(), QStringLiteral("Working..."));
        QVERIFY(!home.accountButton()->isEnabled());
        home.setAuthBusy(false);
        QCOMPARE(home.accountButton()->text(), text);
        QCOMPARE(home.accountButton()->toolTip(), toolTip);
        QVERIFY(home.accountButton()->isEnabled());
    }

    void accountButtonAsksForTheAccount()
    {
        HomeScreen home;
        QSignalSpy asked(&home, &HomeScreen::accountRequested);
        // A real mouse click rather than a direct emit, so the button's connection to
        // accountRequested is what gets tested.
        QTest::mouseClick(home.accountButton(), Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
    }

    void recentDevicesFillBothLists()
    {
        HomeScreen home;
        const QList<RecentDevice> devices = fiveDevices();
        home.setRecentDevices(devices);
        QCOMPARE(home.recentList()->count(), 5);
        QCOMPARE(home.favoriteList()->count(), 2);
        const QStringList shownIds{"482 913 775", "120 455 981", "773 140 229", "ABC-123", "900 100 200"};
        // Both lists are walked row by row against the same device index. The favorites list holds
        // fewer rows, so rows past its count are skipped for it.
        for (int row = 0; row < devices.size(); ++row) {
            for (QListWidget *list : {home.recentList(), home.favoriteList()}) {
                if (row >= list->count())
                    continue;
                QListWidgetItem *item = list->item(row);
                const auto *tile = qobject_cast<mirel::ui::RecentSessionTile *>(list->itemWidget(item));
                QVERIFY(tile);
                QCOMPARE(tile->name(), devices[row].name);
                QCOMPARE(tile->deviceId(), shownIds[row]);
                QCOMPARE(tile->isOnline(), devices[row].online);
                QCOMPARE(tile->isCompact(), list == home.favoriteList());
                // The item's user data keeps the publicId exactly as given (77-31-40-22-9), while
                // the tile shows the formatted form (773 140 229).
                QCOMPARE(item->data(Qt::UserRole).toString(), devices[row].publicId);
                // The tooltip has three lines: the name, the formatted ID after the product label,
                // and Online or Offline taken from the device's flag.
                QCOMPARE(item->toolTip(), QStringLiteral("%1\nCorvane ID %2\n%3")
                                              .arg(devices[row].name, shownIds[row],
                                                   devices[row].online ? "Online" : "Offline"));
            }
        }
    }

    void emptyListsShowTheirEmptyStates()
    {
        HomeScreen home;
        home.resize(1365, 768);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        home.setRecentDevices(fiveDevices());
        // Filling and then clearing checks that an empty list replaces the earlier items instead
        // of keeping them.
        home.setRecentDevices({});
        QCOMPARE(home.recentList()->count(), 0);
        QCOMPARE(home.favoriteList()->count(), 0);
        const struct { const char *section; const char *title; } sections[] = {
            {"Recent Sessions", "No recent sessions yet"},
            {"Favorites", "No favorite devices yet"},
            {"Invitations", "No pending invitations"}};
        for (const auto &section : sections) {
            showSection(home, QLatin1String(section.section));
            const QLabel *title = childWithText<QLabel>(&home, QLatin1String(section.title));
            QVERIFY(title->isVisible());
            // Within the first screen, not centred below the fold.
            QVERIFY2(title->mapTo(&home, QPoint(0, title->height())).y() <= home.height(), section.title);
        }
        // With nothing to list, the list widget itself is hidden behind the empty state.
        showSection(home, QStringLiteral("Recent Sessions"));
        QVERIFY(!home.recentList()->isVisible());

        showSection(home, QStringLiteral("Favorites"));
        // Adding a device while Favorites is shown must bring the list back at once; a single
        // device still yields one favorite.
        home.setRecentDevices(fiveDevices().mid(0, 1));
        QVERIFY(home.favoriteList()->isVisible());
        QCOMPARE(home.favoriteList()->count(), 1);
    }

    // Mouse clicks are tried in both lists; the Enter key is tried only in Recent Sessions.
    void pickingADeviceConnectsToIt_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("activate");
        QTest::newRow("click in recent sessions") << "Recent Sessions" << false;
        QTest::newRow("click in favorites") << "Favorites" << false;
        QTest::newRow("Enter in recent sessions") << "Recent Sessions" << true;
    }

    void pickingADeviceConnectsToIt()
    {
        QFETCH(QString, section);
        QFETCH(bool, activate);
        HomeScreen home;
        home.resize(1365, 768);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        // The first ID is padded and must be emitted trimmed. The second ID is blank and stands
        // for a device that cannot be connected to.
        home.setRecentDevices({{QStringLiteral("Priya's Laptop"), QStringLiteral(" 482913775 "), true},
                               {QStringLiteral("Nameless"), QStringLiteral("   "), false}});
        showSection(home, section);
        QListWidget *list = section == QLatin1String("Favorites") ? home.favoriteList() : home.recentList();
        // Polled until the list is visible, because visualItemRect only gives a usable click point
        // on a shown list.
        QTRY_VERIFY(list->isVisible());
        QSignalSpy connects(&home, &HomeScreen::connectRequested);

        if (activate) {
            list->setCurrentRow(0);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        }
        QCOMPARE(connects.size(), 1);
        QCOMPARE(connects.first().first().toString(), QStringLiteral("482913775"));
        // Picking a device also fills the connection bar input with the trimmed ID.
        QCOMPARE(home.connectionBar()->input()->text(), QStringLiteral("482913775"));

        // A device without an ID connects nowhere.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(connects.size(), 1);
    }

    // Empty or whitespace-only input must not emit. Anything else is emitted trimmed but otherwise
    // unchanged, so grouping spaces stay in.
    void connectSubmission_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("emitted");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "  \t " << "";
        QTest::newRow("padded ID") << "  482 913 775  " << "482 913 775";
        QTest::newRow("support code") << "AB7-K2Q" << "AB7-K2Q";
    }

    void connectSubmission()
    {
        QFETCH(QString, typed);
        QFETCH(QString, emitted);
        HomeScreen home;
        home.resize(1365, 768);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QLineEdit *input = home.connectionBar()->input();
        QSignalSpy connects(&home, &HomeScreen::connectRequested);
        input->setText(typed);
        // Focus is moved away first, so the test can tell that a rejected submission puts focus
        // back on the input.
        home.accountButton()->setFocus();
        QTest::keyClick(input, Qt::Key_Return);

        if (emitted.isEmpty()) {
            QCOMPARE(connects.size(), 0);
            // The rejection shows through the inputInvalid dynamic property, which the widget's
            // style can match on.
            QVERIFY(input->property("inputInvalid").toBool());
            QCOMPARE(home.focusWidget(), input);
            QCOMPARE(shownToast(home), QStringLiteral("Enter a remote address or support code to connect."));
            // Typing takes the red state back.
            QTest::keyClicks(input, QStringLiteral("4"));
            QVERIFY(!input->property("inputInvalid").toBool());
        } else {
            QCOMPARE(connects.size(), 1);
            QCOMPARE(connects.first().first().toString(), emitted);
            // On success the input text itself is replaced by its trimmed form.
            QCOMPARE(input->text(), emitted);
            QVERIFY(!input->property("inputInvalid").toBool());
            QCOMPARE(shownToast(home), QString());
        }
    }

    // Each row lists the column counts for the news, secondary and quick-action grids at one
    // width. 900 gives 1, 1, 1. 1139 gives 1, 1, 2. 1200 gives 2, 1, 2. 1359 gives 2, 2, 2. 1400
    // gives 3, 2, 4.
    void gridsReflowWithTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("columns");
        QTest::newRow("1200") << 1200 << QList<int>{2, 1, 2};
        QTest::newRow("1400") << 1400 << QList<int>{3, 2, 4};
        QTest::newRow("below the minimum width") << 900 << QList<int>{1, 1, 1};
        QTest::newRow("1139") << 1139 << QList<int>{1, 1, 2};
        QTest::newRow("1359 is still narrow") << 1359 << QList<int>{2, 2, 2};
    }

    void gridsReflowWithTheWidth()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, columns);
        HomeScreen home;
        home.resize(1365, 768);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        // Polled because a shown top-level widget may take the new size from the platform only
        // after resize() returns.
        home.resize(width, 768);
        QTRY_COMPARE(home.gridColumns(), columns);

        // What the grids hold follows: two news cards, two secondary cards,
        // four quick actions, in rows of the computed width.
        QList<QWidget *> news, secondary;
        for (auto *card : home.findChildren<mirel::ui::DashboardCard *>())
            (card->minimumHeight() == 186 ? news : secondary) << card;
        QList<QWidget *> quick;
        for (auto *card : home.findChildren<mirel::ui::QuickActionCard *>())
            quick << card;
        const struct { QList<QWidget *> widgets; int columns; } grids[] = {
            {news, columns[0]}, {secondary, columns[1]}, {quick, columns[2]}};
        for (const auto &grid : grids) {
            const GridUse use = gridUse(home, grid.widgets);
            // The columns in use are capped by the card count, and the rows are the card count
            // divided by the columns, rounded up. For example, two news cards at 3 columns use 2
            // columns in 1 row, and four quick actions at 2 columns fill (4 + 1) / 2 = 2 rows.
            QCOMPARE(use.columns, qMin(grid.columns, int(grid.widgets.size())));
            QCOMPARE(use.rows, (int(grid.widgets.size()) + grid.columns - 1) / grid.columns);
            for (QWidget *widget : grid.widgets)
                QVERIFY(widget->isVisible());
        }
    }
};

// qExec runs each private slot in turn, feeding every _data row to its test, and returns nonzero
// if any check fails.
int runHomeScreenTest(int argc, char **argv)
{
    HomeScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "homescreentest.moc"
