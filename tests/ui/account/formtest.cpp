/*
 * Tests the account dialog's email form against a recording server: switching modes, when the
 * primary button is enabled, local validation that sends no request, the busy state while a
 * request runs, the status line's text and colour, closing after success, staying open after
 * failure, and signing out. Each test builds its own DialogFixture, so server answers and
 * controller state never carry over between tests. Server answers are registered before the click
 * that needs them, because the request starts at once while its answer is read through the event
 * loop.
 */
#include "fixture.h"

#include <QElapsedTimer>

using namespace mirel;
using namespace mirel::accounttest;

namespace {

const QString loginPath = QStringLiteral("/api/auth/login");
const QString registerPath = QStringLiteral("/api/auth/register");
// Body of a successful login; its email is what the signed-in page later shows.
const QByteArray loginAnswer = R"({"token":"tok-1","email":"ann@example.com"})";

// Sets text directly, which emits textChanged without key events; the confirmation is filled even
// in sign-in mode where it is hidden, and the empty default clears it.
void fill(const AuthDialogView &view, const QString &email, const QString &password, const QString &confirm = {})
{
    view.email()->setText(email);
    view.password()->setText(password);
    view.confirm()->setText(confirm);
}

// The colour the style sheet gave a widget's text or border, read from a rendering.
QColor pixelAt(QWidget *widget, QPoint point)
{
    // Grabs a fresh rendering on each call, so the colour reflects the style sheet as currently
    // applied; the point is in the widget's own coordinates.
    return widget->grab().toImage().pixelColor(point);
}

} // namespace

class AccountFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modeSwitchShowsConfirmationAndRenamesPrimary()
    {
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        QVERIFY(view.signInMode()->isChecked());
        QVERIFY(!view.confirm()->isVisible());
        QCOMPARE(view.primary()->text(), QStringLiteral("Sign in"));

        // Checking the create mode unchecks the sign-in mode, so the two mode buttons act as an
        // exclusive pair.
        QTest::mouseClick(view.createMode(), Qt::LeftButton);
        QVERIFY(view.createMode()->isChecked());
        QVERIFY(!view.signInMode()->isChecked());
        QVERIFY(view.confirm()->isVisible());
        QCOMPARE(view.primary()->text(), QStringLiteral("Create account"));

        QTest::mouseClick(view.signInMode(), Qt::LeftButton);
        QVERIFY(!view.confirm()->isVisible());
        QCOMPARE(view.primary()->text(), QStringLiteral("Sign in"));
    }

    // Every mode fits in one size, the heading names the mode, and no
    // button lies outside the dialog.
    void everyModeFitsOneSizeUnderItsOwnHeading()
    {
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        ui::AuthDialog *dialog = fixture.dialog.get();
        // The size right after show is the reference every later page must keep exactly.
        const QSize size = dialog->size();
        const auto heading = [dialog] {
            return dialog->findChild<QLabel *>(QStringLiteral("authTitle"))->text();
        };
        // A visible button passes only if its whole rectangle, mapped into dialog coordinates,
        // lies inside the dialog; hidden buttons take no room and are skipped.
        const auto buttonsInside = [dialog] {
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->isVisible()
                    && !dialog->rect().contains(QRect(button->mapTo(dialog, QPoint()), button->size())))
                    return false;
            }
            return true;
        };
        QCOMPARE(heading(), QStringLiteral("Sign in to Corvane"));
        QVERIFY(buttonsInside());

        QTest::mouseClick(view.createMode(), Qt::LeftButton);
        // Passwords that differ still enable the primary button, so the click reaches the match
        // check and shows an error without a request.
        fill(view, QStringLiteral("ann@example.com"), QStringLiteral("secret"), QStringLiteral("other"));
        QTest::mouseClick(view.primary(), Qt::LeftButton); // the mismatch error shows
        QVERIFY(!view.statusText().isEmpty());
        // Lets pending layout work run before the size is compared.
        QApplication::processEvents();
        QCOMPARE(heading(), QStringLiteral("Create your Corvane account"));
        QCOMPARE(dialog->size(), size);
        QVERIFY(buttonsInside());

        // Completing a Google sign-in directly on the controller reaches the signed-in page with
        // no network answer.
        fixture.controller->completeGoogleSignIn(QStringLiteral("g@example.com"), QStringLiteral("id-token"), QString());
        QVERIFY(view.onSignedInPage());
        QApplication::processEvents();
        QCOMPARE(heading(), QStringLiteral("Your Corvane account"));
        QCOMPARE(dialog->size(), size);
        QVERIFY(buttonsInside());
    }

    void submitEnabling_data()
    {
        QTest::addColumn<bool>("createMode");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("enabled");
        // The email is judged after trimming while the password is not: two spaces count as a
        // password. A confirmation matters only in create mode, and any non-empty one enables the
        // button, since matching is checked only on submit.
        QTest::newRow("empty form") << false << "" << "" << "" << false;
        QTest::newRow("e-mail of spaces") << false << "   " << "secret" << "" << false;
        QTest::newRow("no password") << false << "ann@example.com" << "" << "" << false;
        QTest::newRow("password of spaces counts") << false << "ann@example.com" << "  " << "" << true;
        QTest::newRow("sign-in needs no confirmation") << false << "ann@example.com" << "secret" << "" << true;
        QTest::newRow("account creation needs it") << true << "ann@example.com" << "secret" << "" << false;
        QTest::newRow("any confirmation enables") << true << "ann@example.com" << "secret" << "other" << true;
    }

    void submitEnabling()
    {
        QFETCH(bool, createMode);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, enabled);
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        if (createMode)
            QTest::mouseClick(view.createMode(), Qt::LeftButton);
        fill(view, email, password, confirm);
        // Checked straight after fill, so enabling must follow the text changes synchronously.
        QCOMPARE(view.primary()->isEnabled(), enabled);
    }

    void localValidation_data()
    {
        QTest::addColumn<bool>("createMode");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QList<bool>>("invalid"); // e-mail, password, confirmation
        // Every empty input is marked, but the message and focus go to the first bad input in form
        // order; a confirmation with one extra trailing space is a mismatch, so passwords are
        // compared untrimmed.
        QTest::newRow("e-mail of spaces") << false << "   " << "secret" << "" << "Enter your email address to continue."
                                          << "Email address" << QList<bool>{true, false, false};
        QTest::newRow("empty form, create mode") << true << "" << "" << "" << "Enter your email address to continue."
                                                 << "Email address" << QList<bool>{true, true, true};
        QTest::newRow("no password") << false << "ann@example.com" << "" << "" << "Enter your password to continue."
                                     << "Password" << QList<bool>{false, true, false};
        QTest::newRow("confirmation differs by a trailing space")
            << true << "ann@example.com" << "secret" << "secret " << "Make sure both password fields match."
            << "Confirm password" << QList<bool>{false, false, true};
    }

    // Return in an input submits even while the primary button is disabled.
    void localValidation()
    {
        QFETCH(bool, createMode);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        QFETCH(QList<bool>, invalid);
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        if (createMode)
            QTest::mouseClick(view.createMode(), Qt::LeftButton);
        fill(view, email, password, confirm);
        // Return always goes to the email input, whichever input is bad; in most rows the primary
        // button is disabled at this point.
        QTest::keyClick(view.email(), Qt::Key_Return);

        QCOMPARE(view.statusText(), message);
        QCOMPARE(view.statusTone(), QStringLiteral("authError"));
        const QList<QLineEdit *> inputs{view.email(), view.password(), view.confirm()};
        for (int i = 0; i < inputs.size(); ++i)
            QCOMPARE(AuthDialogView::isMarkedInvalid(inputs[i]), invalid[i]);
        // Focus lands on the first offending input, found by the accessible name the row gives.
        QCOMPARE(fixture.dialog->focusWidget(), view.input(focused));
        // Leaves time for a request to arrive had one been sent.
        QTest::qWait(100);
        QVERIFY(fixture.server.requestsTo(loginPath).isEmpty());
        QVERIFY(fixture.server.requestsTo(registerPath).isEmpty());

        // The mark is drawn: the invalid input's top border is the warning red.
        QLineEdit *marked = view.input(focused);
        // Row 0 at mid-width lies on the top border.
        QCOMPARE(pixelAt(marked, QPoint(marked->width() / 2, 0)), QColor(0xc3, 0x5a, 0x4b));

        // Editing any input clears every mark and the status line.
        QTest::keyClick(view.password(), Qt::Key_A);
        for (QLineEdit *input : inputs)
            QVERIFY(!AuthDialogView::isMarkedInvalid(input));
        QVERIFY(view.statusText().isEmpty());
        QVERIFY(pixelAt(marked, QPoint(marked->width() / 2, 0)) != QColor(0xc3, 0x5a, 0x4b));
    }

    void busyWhileTheControllerWorks()
    {
        DialogFixture fixture;
        fixture.server.answer(loginPath, 200, loginAnswer);
        AuthDialogView view = fixture.openDialog();
        // The Google button is enabled only after the providers answer is read through the event
        // loop; waiting here makes the later disabled check meaningful for it.
        QTRY_VERIFY(view.google()->isEnabled());
        fill(view, QStringLiteral("ann@example.com"), QStringLiteral("secret"));
        // The operation starts at once; its answer needs the event loop.
        QTest::mouseClick(view.primary(), Qt::LeftButton);
        // Checked before the event loop runs again, so the click must disable all these
        // synchronously; the object name labels a failure.
        for (QWidget *control : std::initializer_list<QWidget *>{view.email(), view.password(), view.confirm(),
                                                                  view.primary(), view.cancel(), view.google()})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QTRY_VERIFY(view.onSignedInPage());
        QVERIFY(view.signOut()->isEnabled());
        // Once the answer is read, both buttons of the signed-in state are usable again.
        QVERIFY(view.google()->isEnabled());
    }

    void statusLineNamesItsTone()
    {
        DialogFixture fixture;
        // The padding spaces in the server's error are trimmed before display, as the next compare
        // expects.
        fixture.server.answer(loginPath, 401, R"({"error":" Incorrect e-mail or password. "})");
        AuthDialogView view = fixture.openDialog();
        fill(view, QStringLiteral("ann@example.com"), QStringLiteral("wrong"));
        QTest::mouseClick(view.primary(), Qt::LeftButton);
        QTRY_COMPARE(view.statusText(), QStringLiteral("Incorrect e-mail or password."));
        QCOMPARE(view.statusTone(), QStringLiteral("authError"));
        // The primary button is usable again after a failure, and the retry below depends on it.
        QVERIFY(view.primary()->isEnabled());
        QVERIFY(!view.onSignedInPage());
        QCOMPARE(view.status()->palette().color(QPalette::WindowText), QColor(0xb5, 0x4c, 0x45));

        // A success re-styles the same line.
        fixture.server.answer(loginPath, 200, loginAnswer);
        QTest::mouseClick(view.primary(), Qt::LeftButton);
        // The same label is renamed from the error tone to the success tone, and status() finds it
        // under the new name.
        QTRY_COMPARE(view.statusTone(), QStringLiteral("authSuccess"));
        QCOMPARE(view.statusText(), QStringLiteral("Signed in successfully."));
        QCOMPARE(view.status()->palette().color(QPalette::WindowText), QColor(0x1f, 0x7a, 0x49));
    }

    void successfulSignInShowsAccountThenCloses()
    {
        DialogFixture fixture;
        fixture.server.answer(loginPath, 200, loginAnswer);
        AuthDialogView view = fixture.openDialog();
        // Time from the controller's report to the dialog closing, taken in the signals themselves.
        QElapsedTimer sinceSuccess;
        qint64 closedAfterMs = -1;
        connect(fixture.controller.get(), &core::SessionController::authOperationFinished, this,
                [&] { sinceSuccess.start(); });
        connect(fixture.dialog.get(), &QDialog::accepted, this, [&] { closedAfterMs = sinceSuccess.elapsed(); });
        fill(view, QStringLiteral("ann@example.com"), QStringLiteral("secret"));
        QTest::keyClick(view.password(), Qt::Key_Return);
        // Returns as soon as the controller reports, so the signed-in page is checked before the
        // closing delay runs out.
        QTRY_VERIFY(sinceSuccess.isValid());

        QVERIFY(view.onSignedInPage());
        QVERIFY(!view.signInMode()->isVisible());
        QVERIFY(!view.createMode()->isVisible());
        QVERIFY(uitest::childWithText<QLabel>(fixture.dialog.get(), QStringLiteral("ann@example.com"))->isVisible());
        QCOMPARE(view.badge()->text(), QStringLiteral("Signed in with email"));

        QTRY_VERIFY_WITH_TIMEOUT(closedAfterMs >= 0, 2000);
        // The page stays up at least 250 ms before the dialog accepts, and the wait above allows
        // up to 2 s.
        QVERIFY2(closedAfterMs >= 250, qPrintable(QString::number(closedAfterMs)));
        QCOMPARE(fixture.dialog->result(), int(QDialog::Accepted));
        QVERIFY(!fixture.dialog->isVisible());
    }

    void failedSignInKeepsTheDialogOpen()
    {
        DialogFixture fixture;
        fixture.server.answer(registerPath, 409, R"({"error":"An account with this e-mail already exists."})");
        AuthDialogView view = fixture.openDialog();
        QSignalSpy closed(fixture.dialog.get(), &QDialog::finished);
        QTest::mouseClick(view.createMode(), Qt::LeftButton);
        fill(view, QStringLiteral("ann@example.com"), QStringLiteral("secret"), QStringLiteral("secret"));
        QTest::mouseClick(view.primary(), Qt::LeftButton);
        QTRY_COMPARE(view.statusText(), QStringLiteral("An account with this e-mail already exists."));
        // Waits past the 250 ms a successful sign-in stays open, so a close would have happened by
        // now.
        QTest::qWait(400);
        QVERIFY(closed.isEmpty());
        // The password reaches the register request exactly as typed.
        QCOMPARE(fixture.server.requestsTo(registerPath).first().json().value(QStringLiteral("password")).toString(),
                 QStringLiteral("secret"));
    }

    void signedInPageNamesTheProviderAndSignsOut()
    {
        DialogFixture fixture;
        // Signing in before opening makes the dialog start on its signed-in page.
        fixture.controller->completeGoogleSignIn(QStringLiteral("g@example.com"), QStringLiteral("id-token"), QString());
        AuthDialogView view = fixture.openDialog();
        QVERIFY(view.onSignedInPage());
        QCOMPARE(view.badge()->text(), QStringLiteral("Signed in with Google"));
        QVERIFY(uitest::childWithText<QLabel>(fixture.dialog.get(), QStringLiteral("g@example.com")));

        QSignalSpy closed(fixture.dialog.get(), &QDialog::finished);
        QTest::mouseClick(view.signOut(), Qt::LeftButton);
        // Signing out takes effect synchronously: controller and page change with no event-loop
        // turn.
        QVERIFY(!fixture.controller->isSignedIn());
        QVERIFY(!view.onSignedInPage());
        QVERIFY(view.signInMode()->isVisible());
        QCOMPARE(view.statusText(), QStringLiteral("Signed out."));
        QCOMPARE(view.statusTone(), QStringLiteral("authSuccess"));
        // Cancel is enabled again on the form page after signing out.
        QVERIFY(view.cancel()->isEnabled());
        QTest::qWait(400);
        QVERIFY(closed.isEmpty());
    }

    void googleButtonFollowsTheServersOffer_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("offered") << true;
        QTest::newRow("not offered") << false;
    }

    void googleButtonFollowsTheServersOffer()
    {
        QFETCH(bool, offered);
        // The constructor argument decides whether the providers answer offers Google.
        DialogFixture fixture(offered);
        AuthDialogView view = fixture.openDialog();
        QTRY_COMPARE(view.google()->isEnabled(), offered);
        QCOMPARE(view.googleHint()->isVisible(), !offered);
        // Asked at start-up and again by the dialog.
        QTRY_COMPARE(fixture.server.requestsTo(QStringLiteral("/api/auth/providers")).size(), 2);
    }
};

// qExec runs each private slot as a test and returns the number of failed tests.
int runAccountFormTest(int argc, char **argv)
{
    AccountFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "formtest.moc"
