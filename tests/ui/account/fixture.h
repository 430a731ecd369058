/*
 * Gives account-dialog tests a shared starting point. DialogFixture builds a signed-out controller
 * whose recording server answers the providers request, and openDialog creates and shows an
 * AuthDialog on that controller. AuthDialogView then finds the dialog's controls the way the tests
 * need them: by accessible name, object name and current text, never by stored pointers to
 * individual widgets. Several buttons share one object name, so the view tells them apart by their
 * text. The view owns nothing: calling openDialog again destroys the previous dialog, and any
 * earlier view then points at a destroyed dialog.
 */
#pragma once

#include "../core/controllerfixture.h"
#include "support/dialoglookup.h"
#include "ui/account/authdialog.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace mirel::accounttest {

// The dialog's controls, found the way a user finds them: by text and accessible name.
struct AuthDialogView {
    explicit AuthDialogView(ui::AuthDialog *dialog) : dialog(dialog) {}

    // Searches all descendants and returns the first line edit whose accessible name matches
    // exactly, or nullptr, so a renamed field shows up as a null pointer in the calling test.
    QLineEdit *input(const QString &accessibleName) const
    {
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->accessibleName() == accessibleName)
                return edit;
        }
        return nullptr;
    }
    QLineEdit *email() const { return input(QStringLiteral("Email address")); }
    QLineEdit *password() const { return input(QStringLiteral("Password")); }
    QLineEdit *confirm() const { return input(QStringLiteral("Confirm password")); }

    // Narrows the children with this object name by their current text; because text follows mode
    // and state, the same object name can yield different buttons, or nullptr when none reads text
    // at the moment.
    QPushButton *button(const QString &objectName, const QString &text) const
    {
        for (QPushButton *candidate : dialog->findChildren<QPushButton *>(objectName)) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    QPushButton *signInMode() const { return button(QStringLiteral("authModeButton"), QStringLiteral("Sign in")); }
    QPushButton *createMode() const { return button(QStringLiteral("authModeButton"), QStringLiteral("Create account")); }
    // No text check here: findChild returns the first child under this object name.
    QPushButton *google() const { return dialog->findChild<QPushButton *>(QStringLiteral("authGoogleButton")); }
    // The form's primary button reads "Sign in" or "Create account" by mode.
    QPushButton *primary() const
    {
        // Done shares the primary object name, so it is looked up first and skipped; the first
        // other primary button is returned whatever it reads, which lets one accessor serve both
        // the sign-in and the account-creation label.
        QPushButton *done = button(QStringLiteral("authPrimaryButton"), QStringLiteral("Done"));
        for (QPushButton *candidate : dialog->findChildren<QPushButton *>(QStringLiteral("authPrimaryButton"))) {
            if (candidate != done)
                return candidate;
        }
        return nullptr;
    }
    QPushButton *cancel() const { return button(QStringLiteral("authSecondaryButton"), QStringLiteral("Cancel")); }
    QPushButton *signOut() const { return button(QStringLiteral("authSecondaryButton"), QStringLiteral("Sign out")); }
    QPushButton *done() const { return button(QStringLiteral("authPrimaryButton"), QStringLiteral("Done")); }

    // The status line is named for its tone once it has shown something.
    QLabel *status() const
    {
        // The error name is tried first, so it wins if both names exist; both lookups give nullptr
        // before the line has shown anything.
        if (auto *error = dialog->findChild<QLabel *>(QStringLiteral("authError")))
            return error;
        return dialog->findChild<QLabel *>(QStringLiteral("authSuccess"));
    }
    // Shown, though maybe on the form page behind the signed-in page.
    bool statusShown() const { return status() && !status()->isHidden(); }
    // Gives an empty string instead of stale text while the label is hidden or absent, so tests
    // can compare against an empty QString.
    QString statusText() const { return statusShown() ? status()->text() : QString(); }
    QString statusTone() const { return statusShown() ? status()->objectName() : QString(); }

    QLabel *badge() const { return dialog->findChild<QLabel *>(QStringLiteral("authBadge")); }
    QLabel *googleHint() const
    {
        return uitest::childWithText<QLabel>(dialog, QStringLiteral("Google sign-in becomes available when this Corvane "
                                                                    "server is configured with a Google desktop app client ID."));
    }
    // Uses isVisible, so it is false whenever the sign-out button, its page or the dialog is not
    // shown; signOut() is dereferenced without a null check.
    bool onSignedInPage() const { return signOut()->isVisible(); }
    // The dialog flags inputs through a dynamic property; an unset property converts to false.
    static bool isMarkedInvalid(const QLineEdit *input) { return input->property("inputInvalid").toBool(); }

    ui::AuthDialog *dialog;
};

// A signed-out client on a recording server that offers Google sign-in, and
// an account dialog shown on it. Tests set the server's other answers.
class DialogFixture : public testsupport::ControllerFixture {
public:
    // The Google tests compare this value with the client ID in the authorization URL and in the
    // token request body.
    static constexpr const char *clientId = "1234-corvane.apps.googleusercontent.com";

    explicit DialogFixture(bool offerGoogle = true)
    {
        // The scopes are sent even when Google is not offered; only enabled and client_id follow
        // offerGoogle, the client ID becoming an empty string.
        const QJsonObject google{{QStringLiteral("enabled"), offerGoogle},
                                 {QStringLiteral("client_id"), offerGoogle ? QString::fromLatin1(clientId) : QString()},
                                 {QStringLiteral("scopes"), QJsonArray{QStringLiteral("openid"), QStringLiteral("email"),
                                                                       QStringLiteral("profile")}}};
        // Registered before startAndInitialize because the controller asks for the providers while
        // starting; the dialog asks once more when opened.
        server.answerJson(QStringLiteral("/api/auth/providers"), 200,
                          {{QStringLiteral("providers"), QJsonObject{{QStringLiteral("google"), google}}}});
        startAndInitialize();
    }

    AuthDialogView openDialog()
    {
        // Assigning a new dialog destroys the previous one.
        dialog = std::make_unique<ui::AuthDialog>(controller.get());
        dialog->show();
        return AuthDialogView(dialog.get());
    }

    std::unique_ptr<ui::AuthDialog> dialog;
};

} // namespace mirel::accounttest
