// The account dialog's form rules and how it follows the controller's account state.
#include "ui/account/authdialog.h"

#include "core/sessioncontroller.h"
#include "ui/style/repolish.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace mirel::ui {

namespace {

// The dialog stays open this long after a successful sign-in so the result can be seen.
constexpr int closeAfterSuccessMs = 260;

} // namespace

// Mode 1 means create account; any other value means sign in.
void AuthDialog::setFormMode(int mode)
{
    createAccountMode = mode == 1;
    // The buttons are auto-exclusive, but setting both explicitly keeps them right when the mode
    // is set from code, as the constructor does.
    signInModeButton->setChecked(!createAccountMode);
    createAccountModeButton->setChecked(createAccountMode);
    // The confirm input keeps its room while hidden, so switching modes does not resize the form.
    confirmInput->setVisible(createAccountMode);
    updateTitle();
    primaryButton->setText(createAccountMode ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
    updateSubmitEnabled();
}

void AuthDialog::refreshAuthState()
{
    const bool signedIn = controller->isSignedIn();
    pages->setCurrentWidget(signedIn ? signedInPage : formPage);
    // The mode buttons go with their card, which would otherwise stay as an empty strip.
    modeSwitcher->setVisible(!signedIn);
    updateTitle();
    if (!signedIn)
        return;
    signedInEmailLabel->setText(controller->authEmail());
    // Whitespace and case are ignored, so " Google " counts as Google. Any other provider, empty
    // included, shows the email badge.
    const bool google = controller->authProvider().trimmed().compare(QLatin1String("google"), Qt::CaseInsensitive) == 0;
    providerBadge->setText(google ? QStringLiteral("Signed in with Google") : QStringLiteral("Signed in with email"));
}

void AuthDialog::updateTitle()
{
    // Being signed in outranks the form mode.
    if (controller->isSignedIn())
        titleLabel->setText(QStringLiteral("Your Corvane account"));
    else if (createAccountMode)
        titleLabel->setText(QStringLiteral("Create your Corvane account"));
    else
        titleLabel->setText(QStringLiteral("Sign in to Corvane"));
}

void AuthDialog::setBusy(bool isBusy)
{
    busy = isBusy;
    for (QLineEdit *input : {emailInput, passwordInput, confirmInput})
        input->setEnabled(!busy);
    updateSubmitEnabled();
    cancelButton->setEnabled(!busy);
    signOutButton->setEnabled(!busy);
    // The Google button needs both: not busy and provider enabled.
    googleButton->setEnabled(!busy && googleEnabled);
}

void AuthDialog::updateSubmitEnabled()
{
    primaryButton->setEnabled(canSubmit());
}

// The email is trimmed but the password is not, so "  " is no email while a password of spaces
// still counts. In create mode the confirm field must also be non-empty; whether it matches is
// checked in submitCredentials.
bool AuthDialog::canSubmit() const
{
    return !busy && !emailInput->text().trimmed().isEmpty() && !passwordInput->text().isEmpty()
           && (!createAccountMode || !confirmInput->text().isEmpty());
}

void AuthDialog::showStatus(const QString &text, bool success)
{
    // The trimmed text is kept so onInputEdited can tell whether a message is showing.
    statusText = text.trimmed();
    if (statusText.isEmpty()) {
        statusLabel->clear();
        statusLabel->hide();
        return;
    }
    // The object name is the stylesheet selector for success or error styling, so the style must
    // be applied again afterwards.
    statusLabel->setObjectName(success ? QStringLiteral("authSuccess") : QStringLiteral("authError"));
    statusLabel->setText(statusText);
    repolish(statusLabel);
    statusLabel->show();
}

void AuthDialog::markInvalid(QLineEdit *input, bool invalid)
{
    // The stylesheet styles inputs by this dynamic property; repolish applies the change.
    input->setProperty("inputInvalid", invalid);
    repolish(input);
}

void AuthDialog::submitCredentials()
{
    const QString email = emailInput->text().trimmed();
    const QString password = passwordInput->text();
    const QString confirm = confirmInput->text();
    // All three marks are set first. Then only the first problem is reported, in this order:
    // email, password, mismatch.
    markInvalid(emailInput, email.isEmpty());
    markInvalid(passwordInput, password.isEmpty());
    markInvalid(confirmInput, createAccountMode && confirm.isEmpty());
    if (email.isEmpty()) {
        showStatus(QStringLiteral("Enter your email address to continue."), false);
        emailInput->setFocus();
        return;
    }
    if (password.isEmpty()) {
        showStatus(QStringLiteral("Enter your password to continue."), false);
        passwordInput->setFocus();
        return;
    }
    // In create mode an empty confirm with a filled password is reported as a mismatch, since ""
    // differs from the password.
    if (createAccountMode && password != confirm) {
        markInvalid(confirmInput, true);
        showStatus(QStringLiteral("Make sure both password fields match."), false);
        confirmInput->setFocus();
        return;
    }
    // Busy is not set here; it comes with the controller's authOperationStarted signal.
    if (createAccountMode)
        controller->signUp(email, password);
    else
        controller->signIn(email, password);
}

void AuthDialog::onInputEdited()
{
    for (QLineEdit *input : {emailInput, passwordInput, confirmInput})
        markInvalid(input, false);
    if (!statusText.isEmpty())
        showStatus(QString(), false);
    updateSubmitEnabled();
}

void AuthDialog::onProvidersChanged(bool enabled, const QString &clientId, const QStringList &scopes)
{
    googleEnabled = enabled;
    googleClientId = clientId;
    googleScopes = scopes;
    googleButton->setEnabled(googleEnabled && !busy);
    googleHintLabel->setVisible(!googleEnabled);
}

void AuthDialog::onOperationFinished(bool success, const QString &message)
{
    setBusy(false);
    showStatus(message, success);
    // Closes only when the result leaves the user signed in. A successful sign-out keeps the
    // dialog open on the form. The timer is tied to this dialog, so it does not fire after the
    // dialog is destroyed.
    if (success && controller->isSignedIn())
        QTimer::singleShot(closeAfterSuccessMs, this, &QDialog::accept);
}

void AuthDialog::startSignOut()
{
    // Busy is set here at once, and stays until authOperationFinished reaches onOperationFinished.
    setBusy(true);
    controller->signOut();
}

} // namespace mirel::ui
