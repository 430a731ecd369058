// Renders the account dialog's states to PNG files for a human to look at.
#include "support/galleryshot.h"
#include "fixture.h"

#include <QDir>

using namespace mirel;
using namespace mirel::accounttest;

using mirel::testsupport::galleryDirectory;

namespace {

} // namespace

class AccountGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Creates the output directory before any shot; mkpath also succeeds when it already exists.
    void initTestCase() { QVERIFY(QDir().mkpath(galleryDirectory())); }

    void signInMode()
    {
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        // Waiting for the Google button means the providers answer has been read, so the shot
        // shows it enabled.
        QTRY_VERIFY(view.google()->isEnabled());
        save(fixture, "account_signin.png");
    }

    void createAccountWithValidationMarks()
    {
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        QTRY_VERIFY(view.google()->isEnabled());
        QTest::mouseClick(view.createMode(), Qt::LeftButton);
        // Return on the empty create form marks all three inputs invalid without sending a
        // request.
        QTest::keyClick(view.email(), Qt::Key_Return);
        save(fixture, "account_create_invalid.png");
    }

    void busy()
    {
        DialogFixture fixture;
        AuthDialogView view = fixture.openDialog();
        QTRY_VERIFY(view.google()->isEnabled());
        view.email()->setText(QStringLiteral("ann@example.com"));
        view.password()->setText(QStringLiteral("secret"));
        // No login answer is registered and the shot is taken before the event loop runs, so it
        // captures the disabled controls.
        QTest::mouseClick(view.primary(), Qt::LeftButton); // busy until the answer is read
        save(fixture, "account_busy.png");
    }

    void signedIn()
    {
        DialogFixture fixture;
        // Signing in first makes the dialog open on its signed-in page.
        fixture.controller->completeGoogleSignIn(QStringLiteral("ann.lee@example.com"), QStringLiteral("id-token"), {});
        fixture.openDialog();
        save(fixture, "account_signedin.png");
    }

private:
    static void save(const DialogFixture &fixture, const char *name)
    {
        const QString path = galleryDirectory() + QLatin1Char('/') + QLatin1String(name);
        // The path in the failure message shows where saving went wrong.
        QVERIFY2(fixture.dialog->grab().save(path), qPrintable(path));
    }
};

int runAccountGallery(int argc, char **argv)
{
    AccountGallery gallery;
    return QTest::qExec(&gallery, argc, argv);
}

#include "gallery.moc"
