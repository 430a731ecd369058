/*
 * Drives the account dialog against a real server process that is started afresh for each test
 * function and stopped after it. ServerClient points a TestClient at that server's base URL,
 * starts it, opens an AuthDialog on its controller, and fills and submits the form with simulated
 * clicks and keys. The tests cover creating an account, signing out and back in, keeping the
 * sign-in across a client restart, refusals seen by a second client, and a server that has
 * stopped.
 */
#include "fixture.h"
#include "serverprocess.h"

using namespace mirel;
using namespace mirel::accounttest;
using testsupport::ServerProcess;
using testsupport::TestClient;

namespace {

// A client of its own on the real server, with an account dialog.
struct ServerClient : TestClient {
    explicit ServerClient(const ServerProcess &server)
    {
        // The URL is set before startAndInitialize runs, so the client starts against this server.
        pointClientAt(server.baseUrl().toString());
        startAndInitialize();
    }
    AuthDialogView openDialog()
    {
        // Assigning a new dialog destroys the previous one, so a view taken from the earlier
        // dialog must not be used after this call.
        dialog = std::make_unique<ui::AuthDialog>(controller.get());
        dialog->show();
        return AuthDialogView(dialog.get());
    }
    // Fills the form in the given mode and submits it with Return, as a user would.
    void submit(const AuthDialogView &view, bool createAccount, const QString &email, const QString &password)
    {
        QTest::mouseClick(createAccount ? view.createMode() : view.signInMode(), Qt::LeftButton);
        QTest::keyClicks(view.email(), email);
        QTest::keyClicks(view.password(), password);
        if (createAccount)
            QTest::keyClicks(view.confirm(), password);
        // Return is sent to the password field in both modes, so submitting depends on the form
        // reacting to Return, not on a button click.
        QTest::keyClick(view.password(), Qt::Key_Return);
    }

    std::unique_ptr<ui::AuthDialog> dialog;
};

const QString email = QStringLiteral("ann@example.com");
const QString password = QStringLiteral("correct horse battery");

} // namespace

class AccountServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(), qPrintable(server->lastError()));
    }
    void cleanup()
    {
        // The server is stopped and the environment variable removed, so each test function starts
        // with a fresh server and no leftover CORVANE_SERVER_URL.
        server.reset();
        qunsetenv("CORVANE_SERVER_URL");
    }

    void accountCreatedThenSignedInAcrossARestart()
    {
        ServerClient client(*server);
        AuthDialogView view = client.openDialog();
        // The spy is attached before submitting, so the acceptance that follows a successful
        // submit is recorded.
        QSignalSpy accepted(client.dialog.get(), &QDialog::accepted);
        client.submit(view, true, email, password);
        QTRY_COMPARE(view.statusText(), QStringLiteral("Account created successfully."));
        QVERIFY(view.onSignedInPage());
        QTRY_COMPARE(accepted.size(), 1);

        // Signed out in a fresh dialog, then signed in again with the new account.
        view = client.openDialog();
        QTest::mouseClick(view.signOut(), Qt::LeftButton);
        QVERIFY(!client.controller->isSignedIn());
        // A new spy is needed because openDialog destroyed the dialog the first spy watched.
        QSignalSpy acceptedAgain(client.dialog.get(), &QDialog::accepted);
        // keyClicks appends to existing text, so the fields are emptied before typing into them
        // again.
        view.email()->clear();
        view.password()->clear();
        client.submit(view, false, email, password);
        QTRY_COMPARE(view.statusText(), QStringLiteral("Signed in successfully."));
        QTRY_COMPARE(acceptedAgain.size(), 1);

        // The account is still there after the client restarts.
        client.dialog.reset();
        client.startAndInitialize();
        view = client.openDialog();
        QVERIFY(view.onSignedInPage());
        QVERIFY(uitest::childWithText<QLabel>(client.dialog.get(), email));
        QCOMPARE(view.badge()->text(), QStringLiteral("Signed in with email"));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("createAccount");
        QTest::addColumn<QString>("secondPassword");
        QTest::addColumn<QString>("message");
        // Both rows have a second client retry the first client's e-mail: with the wrong password
        // in sign-in mode, or with the right password in create mode.
        QTest::newRow("wrong password") << false << "not the password" << "Incorrect e-mail or password.";
        QTest::newRow("duplicate account") << true << password << "An account with this e-mail already exists.";
    }

    // A second client tries the account another client created.
    void refusals()
    {
        QFETCH(bool, createAccount);
        QFETCH(QString, secondPassword);
        QFETCH(QString, message);
        {
            ServerClient first(*server);
            first.controller->signUp(email, password);
            QTRY_VERIFY(first.controller->isSignedIn());
        }
        ServerClient second(*server);
        AuthDialogView view = second.openDialog();
        QSignalSpy closed(second.dialog.get(), &QDialog::finished);
        second.submit(view, createAccount, email, secondPassword);
        QTRY_COMPARE(view.statusText(), message);
        QCOMPARE(view.statusTone(), QStringLiteral("authError"));
        QVERIFY(!second.controller->isSignedIn());
        QVERIFY(!view.onSignedInPage());
        QVERIFY(view.primary()->isEnabled());
        // The 400 ms wait gives a delayed close time to happen; finished must still not have
        // fired.
        QTest::qWait(400);
        QVERIFY(closed.isEmpty());
    }

    void serverUnreachable()
    {
        ServerClient client(*server);
        // The server stops after the client has started, so only the submit itself meets the
        // missing server.
        QVERIFY(server->stop());
        AuthDialogView view = client.openDialog();
        client.submit(view, false, email, password);
        QTRY_VERIFY(!view.statusText().isEmpty());
        QCOMPARE(view.statusTone(), QStringLiteral("authError"));
        // This exact text is what the dialog shows when the request gets no reply.
        QCOMPARE(view.statusText(), QStringLiteral("No response body."));
        QVERIFY(view.email()->isEnabled());
        QVERIFY(view.primary()->isEnabled());
        QVERIFY(!client.controller->isSignedIn());
    }

private:
    std::unique_ptr<ServerProcess> server;
};

int runAccountServerTest(int argc, char **argv)
{
    AccountServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "servertest.moc"
