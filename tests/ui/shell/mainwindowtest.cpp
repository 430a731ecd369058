/*
 * Tests the main window as the application builds it. Each test makes a ShellFixture, whose
 * controller talks to a recording server on loopback. It then emits controller signals, emits home
 * screen signals or clicks dashboard buttons, and checks the toasts, clipboard text, message boxes
 * and secondary windows that follow. Dialogs and windows are looked up as children of the main
 * window, so the tests also pin down that the window parents them and reuses them. The update test
 * routes https URLs to a UrlRecorder through QDesktopServices, so a chosen download is recorded
 * rather than opened, and it removes that handler after the click.
 */
#include "fixture.h"

#include "ui/account/authdialog.h"
#include "ui/settings/filetransferwindow.h"
#include "ui/settings/securitycenter.h"
#include "ui/session/sessionwindow.h"
#include "ui/settings/settingswindow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>

using mirel::core::RecentDevice;
using mirel::core::SessionController;
using namespace mirel::shelltest;
using namespace mirel::uitest;

namespace {

// Stands in for the system browser: records what the window asks it to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the handler, in order. The update test expects either exactly the chosen
    // download or nothing.
    QList<QUrl> opened;
public Q_SLOTS:
    // Must stay a slot that takes a QUrl, because QDesktopServices calls the handler by the method
    // name passed to setUrlHandler.
    void open(const QUrl &url) { opened << url; }
};

// A dashboard button found by its text, or, for the painted cards, by its
// accessible name.
QAbstractButton *trigger(const mirel::ui::HomeScreen &home, const QString &name)
{
    // Only dashboard buttons are considered: anything inside the session view is skipped. The
    // first match in findChildren order wins, and the result is nullptr when nothing matches.
    for (QAbstractButton *button : home.findChildren<QAbstractButton *>()) {
        if (home.sessionView()->isAncestorOf(button))
            continue;
        if (button->text() == name || button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

// Sorting by global x gives the order a user sees on screen, which can differ from the order
// QMessageBox::buttons returns because the button box follows the platform's layout.
QStringList buttonsLeftToRight(const QMessageBox &box)
{
    QList<QAbstractButton *> buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton *button : buttons)
        texts << button->text();
    return texts;
}

} // namespace

// The main window as the switchboard: controller reports become toasts and
// notices, home screen requests reach the clipboard, windows and dialogs.
class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowSetUp()
    {
        ShellFixture fixture;
        mirel::ui::MainWindow &window = *fixture.window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane"));
        // The fixture shows the window right after building it, so these are the size and limits
        // the window opens with.
        QCOMPARE(window.size(), QSize(1365, 768));
        QCOMPARE(window.minimumSize(), QSize(1160, 720));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window.centralWidget(), fixture.window->home());
    }

    void controllerStateReachesTheHomeScreen()
    {
        ShellFixture fixture;
        SessionController &controller = *fixture.controller;
        mirel::ui::HomeScreen &home = fixture.home();
        const auto *idLabel = home.findChild<QLabel *>(QStringLiteral("heroAddress"));
        // The identity must already be there after initialization. The hero label, the Device ID
        // caption and the section pill all start from the controller's current values.
        QVERIFY(!controller.deviceId().isEmpty());
        QCOMPARE(idLabel->text(), controller.deviceId());
        QVERIFY(childWithText<QLabel>(&home, QStringLiteral("Device ID %1").arg(controller.deviceId())));
        QCOMPARE(sectionPill(home)->text(), controller.statusText());

        // Each comparison follows its emit with no waiting, so controller signals must reach the
        // home screen synchronously.
        Q_EMIT controller.deviceIdentityChanged(QStringLiteral("111 222 333"));
        QCOMPARE(idLabel->text(), QStringLiteral("111 222 333"));
        Q_EMIT controller.recentDevicesChanged({{QStringLiteral("Front Desk"), QStringLiteral("120455981"), true}});
        QCOMPARE(home.recentList()->count(), 1);
        Q_EMIT controller.stateChanged(mirel::core::SessionState::Reconnecting, QStringLiteral("Reconnecting"));
        QCOMPARE(connectPill(home)->text(), QStringLiteral("Reconnecting"));
        Q_EMIT controller.authStateChanged(true, QStringLiteral("ana@corvan.io"), QStringLiteral("google"));
        QCOMPARE(home.accountButton()->text(), QStringLiteral("ana@corvan.io"));
    }

    // Copy ID and the large hero label copy the bare ID. Share ID and both invite buttons copy a
    // share text that puts a label before the ID.
    void idReachesTheClipboard_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("share");
        QTest::newRow("Copy ID") << "Copy ID" << false;
        QTest::newRow("the large ID") << "heroAddress" << false;
        QTest::newRow("Share ID") << "Share ID" << true;
        QTest::newRow("Invite") << "Invite" << true;
        QTest::newRow("Invite User") << "Invite User" << true;
    }

    void idReachesTheClipboard()
    {
        QFETCH(QString, source);
        QFETCH(bool, share);
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        mirel::ui::HomeScreen &home = fixture.home();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // A source that names a QLabel object is clicked as that label; any other source is button
        // text or an accessible name.
        if (auto *label = home.findChild<QLabel *>(source))
            QTest::mouseClick(label, Qt::LeftButton);
        else
            QTest::mouseClick(trigger(home, source), Qt::LeftButton);

        const QString id = fixture.controller->deviceId();
        QCOMPARE(QGuiApplication::clipboard()->text(), share ? QStringLiteral("Corvane ID: %1").arg(id) : id);
        QCOMPARE(shownToast(home), share ? QStringLiteral("Share text copied") : QStringLiteral("Device ID copied"));
    }

    // A failure with a missing or blank message gets a generic toast, and a given message is
    // trimmed. A success toasts only when it carries a message.
    void accountResultsBecomeToasts_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("toast");
        QTest::newRow("failure without message") << false << "" << "Sign-in could not be completed.";
        QTest::newRow("failure with blank message") << false << "  \n " << "Sign-in could not be completed.";
        QTest::newRow("failure with message") << false << "  Wrong password.  " << "Wrong password.";
        QTest::newRow("success without message") << true << "" << "";
        QTest::newRow("success with message") << true << "Signed in." << "Signed in.";
    }

    void accountResultsBecomeToasts()
    {
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, toast);
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        mirel::ui::HomeScreen &home = fixture.home();
        // Any started auth operation puts the button into its busy state.
        Q_EMIT fixture.controller->authOperationStarted(QStringLiteral("signin"));
        QCOMPARE(home.accountButton()->text(), QStringLiteral("Working..."));
        QVERIFY(!home.accountButton()->isEnabled());

        Q_EMIT fixture.controller->authOperationFinished(success, message);
        QVERIFY(home.accountButton()->isEnabled());
        // Finishing only ends the busy state. No authStateChanged is emitted here, so the button
        // returns to Sign in even after a success.
        QCOMPARE(home.accountButton()->text(), QStringLiteral("Sign in"));
        QCOMPARE(shownToast(home), toast);
        // Toasts go away by themselves.
        if (!toast.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(shownToast(home), QString(), 4000);
    }

    // Malformed URLs, javascript: links and file: links produce no download button, which leaves
    // Later on its own. Valid links produce EXE before MSI, and Later is always last.
    void updateNoticeOffersTheDownloadsItHas_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("msi");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("opened");
        const QString exe = QStringLiteral("https://downloads.corvane.test/Corvane-7.1.exe");
        const QString msi = QStringLiteral("https://downloads.corvane.test/Corvane-7.1.msi");
        QTest::newRow("no downloads") << "" << "" << QStringList{"Later"} << "Later" << "";
        QTest::newRow("invalid downloads") << "http://[::1" << "https://[bad" << QStringList{"Later"} << "Later" << "";
        QTest::newRow("script and file links") << "javascript:alert(1)" << "file:///tmp/x.msi" << QStringList{"Later"}
                                               << "Later" << "";
        QTest::newRow("EXE only") << exe << "" << QStringList{"Download EXE", "Later"} << "Download EXE" << exe;
        QTest::newRow("both, MSI chosen") << exe << msi << QStringList{"Download EXE", "Download MSI", "Later"}
                                          << "Download MSI" << msi;
        QTest::newRow("both, later") << exe << msi << QStringList{"Download EXE", "Download MSI", "Later"} << "Later"
                                     << "";
    }

    // Through the real path: the window asks the controller 1500 ms after it
    // is built, and the server's answer raises the notice.
    void updateNoticeOffersTheDownloadsItHas()
    {
        QFETCH(QString, exe);
        QFETCH(QString, msi);
        QFETCH(QStringList, buttons);
        QFETCH(QString, click);
        QFETCH(QString, opened);
        UrlRecorder browser;
        // Routes https URLs to the recorder, so a chosen download is recorded instead of being
        // opened in a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        ShellFixture fixture;
        // The reply is registered right after construction, well inside the 1500 ms delay, so the
        // window's version request gets this answer.
        fixture.server.answerJson(QStringLiteral("/api/app/version"), 200,
                                  {{QStringLiteral("latest_version"), QStringLiteral("7.1.0")},
                                   {QStringLiteral("download_exe"), exe},
                                   {QStringLiteral("download_msi"), msi}});
        QVERIFY(fixture.exposed());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.window->findChild<QMessageBox *>(), 5000);
        // Proves the delay: the notice cannot come earlier than 1500 ms after the window was
        // built, and it comes from a single request.
        QVERIFY(fixture.sinceBuilt.elapsed() >= 1500);
        QCOMPARE(fixture.server.requestsTo(QStringLiteral("/api/app/version")).size(), 1);

        auto *box = fixture.window->findChild<QMessageBox *>();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->windowTitle(), QStringLiteral("Corvane Update Available"));
        QCOMPARE(box->text(), QStringLiteral("A newer version of Corvane is available."));
        QCOMPARE(box->informativeText(), QStringLiteral("You are using version 7.0.0.\nVersion 7.1.0 is ready on the server."));
        QCOMPARE(box->icon(), QMessageBox::Information);
        // Every label in the box uses plain text, so the version string from the server is shown
        // literally and never read as markup.
        for (const QLabel *label : box->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(buttonsLeftToRight(*box), buttons);

        QTest::mouseClick(childWithText<QAbstractButton>(box, click), Qt::LeftButton);
        QTRY_VERIFY(!fixture.window->findChild<QMessageBox *>());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The handler is removed before comparing, so a failed comparison does not leave it
        // installed for later tests.
        QCOMPARE(browser.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    // Several buttons lead to the same window class. The class name is the fully qualified one
    // that QObject::inherits matches.
    void secondaryWindowsOpenOnce_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("Session Permissions") << "Session Permissions" << "mirel::ui::SettingsWindow";
        QTest::newRow("banner Open") << "Open" << "mirel::ui::SettingsWindow";
        QTest::newRow("Review permissions") << "Review permissions" << "mirel::ui::SettingsWindow";
        QTest::newRow("quick Settings") << "Settings" << "mirel::ui::SettingsWindow";
        QTest::newRow("quick File Transfer") << "File Transfer" << "mirel::ui::FileTransferWindow";
        QTest::newRow("quick Enable Unattended Access")
            << "Enable Unattended Access" << "mirel::ui::SecurityCenter";
        QTest::newRow("Set up unattended access") << "Set up unattended access" << "mirel::ui::SecurityCenter";
    }

    void secondaryWindowsOpenOnce()
    {
        QFETCH(QString, source);
        QFETCH(QString, windowClass);
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        QAbstractButton *button = trigger(fixture.home(), source);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Looking the window up among the main window's children also checks that the main window
        // is its parent.
        const QList<QWidget *> opened = childrenOfClass(*fixture.window, windowClass.toLatin1());
        QCOMPARE(opened.size(), 1);
        QWidget *window = opened.first();
        QVERIFY(window->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Closing only hides the window. The second click must show the same instance again rather
        // than build another.
        window->close();
        QVERIFY(!window->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(childrenOfClass(*fixture.window, windowClass.toLatin1()), opened);
        QVERIFY(window->isVisible());
    }

    void settingsKeepTheirStateWhenReopened()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        Q_EMIT fixture.home().settingsRequested();
        auto *settings = fixture.window->findChild<mirel::ui::SettingsWindow *>();
        QVERIFY(settings);
        auto *pages = settings->findChild<QStackedWidget *>();
        QVERIFY(pages && pages->count() > 1);
        // The last page is chosen so that a reset to the first page on reopening would be noticed.
        pages->setCurrentIndex(pages->count() - 1);
        settings->close();
        Q_EMIT fixture.home().settingsRequested();
        QCOMPARE(fixture.window->findChildren<mirel::ui::SettingsWindow *>().size(), 1);
        QCOMPARE(fixture.window->findChild<mirel::ui::SettingsWindow *>(), settings);
        QVERIFY(settings->isVisible());
        QCOMPARE(pages->currentIndex(), pages->count() - 1);
    }

    void accountButtonOpensTheAccountDialog()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        QTest::mouseClick(fixture.home().accountButton(), Qt::LeftButton);
        auto *dialog = fixture.window->findChild<mirel::ui::AuthDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Window modal: only the main window's input is blocked, and the controller's reports must
        // still reach it as toasts.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // Controller reports keep reaching the window while the dialog is up.
        Q_EMIT fixture.controller->authOperationFinished(false, QStringLiteral("Wrong password."));
        QCOMPARE(shownToast(fixture.home()), QStringLiteral("Wrong password."));
        dialog->reject();
        // Polled until the dialog is gone, so rejecting it must also delete it.
        QTRY_VERIFY(!fixture.window->findChild<mirel::ui::AuthDialog *>());
    }

    void qrRequestExplainsItIsNotThereYet()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        Q_EMIT fixture.home().showQrRequested();
        auto *box = fixture.window->findChild<QMessageBox *>();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("QR Code"));
        QCOMPARE(box->text(), QStringLiteral("QR generation will be added in a later phase."));
        // The notice offers a single button, and clicking it must also delete the box.
        QCOMPARE(box->buttons().size(), 1);
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!fixture.window->findChild<QMessageBox *>());
    }

    void regenerateCodeAsksTheServer()
    {
        ShellFixture fixture;
        QVERIFY(fixture.exposed());
        // Waits until the device has registered on signaling. The count taken before the click
        // keeps any code requests made during startup out of the comparison.
        QVERIFY(fixture.signalingUp());
        const int before = fixture.server.requestsTo(QStringLiteral("/api/devices/one-time-code")).size();
        QTest::mouseClick(trigger(fixture.home(), QStringLiteral("Regenerate Code")), Qt::LeftButton);
        QTRY_COMPARE(fixture.server.requestsTo(QStringLiteral("/api/devices/one-time-code")).size(), before + 1);
    }
};

// Runs every private slot of MainWindowTest and returns nonzero if any check fails.
int runMainWindowTest(int argc, char **argv)
{
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindowtest.moc"
