// The account dialog's construction and its wiring to the controller.
#include "ui/account/authdialog.h"

#include "core/sessioncontroller.h"
#include "ui/style/corvanebrandmark.h"
#include "ui/style/styledlabel.h"
#include "ui/style/stylesheets.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QVBoxLayout>

namespace mirel::ui {

namespace {

// Used both as the dialog's outer margin and in the struts below, so the outer size meets the 860
// x 520 floor.
constexpr int rootMargin = 18;

// Buttons never become the dialog's default: Return in an input submits the
// form itself and must not also click whichever button Qt picked.
QPushButton *makeButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

// Checkable and auto-exclusive, so within their shared parent only one mode button is checked at a
// time.
QPushButton *makeModeButton(const QString &text)
{
    QPushButton *button = makeButton(text, QStringLiteral("authModeButton"));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The placeholder also becomes the accessible name, because these inputs have no visible label.
QLineEdit *makeInput(const QString &placeholder, QLineEdit::EchoMode echo)
{
    auto *input = new QLineEdit;
    input->setObjectName(QStringLiteral("authInput"));
    input->setPlaceholderText(placeholder);
    input->setAccessibleName(placeholder);
    input->setEchoMode(echo);
    return input;
}

// Callers cast card->layout() back to QVBoxLayout, which relies on this function always giving the
// card a vertical layout.
QFrame *makeCard(const QString &objectName, int margins, int spacing)
{
    auto *card = new QFrame;
    card->setObjectName(objectName);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    return card;
}

// A row of buttons: the first at the left, the last at the right.
QHBoxLayout *makeButtonRow(int topMargin, QPushButton *left, QPushButton *right)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, topMargin, 0, 0);
    row->setSpacing(10);
    row->addWidget(left);
    row->addStretch();
    row->addWidget(right);
    return row;
}

// A page holding one card above a stretch.
QWidget *makePage(QWidget *card)
{
    // The stretch under the card keeps it at the top of the page when the stacked widget is taller
    // than the card.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(card);
    layout->addStretch();
    return page;
}

} // namespace

// The default opener hands the URL to the desktop's handler; setBrowserOpener can replace it
// later.
AuthDialog::AuthDialog(core::SessionController *controller, QWidget *parent)
    : QDialog(parent),
      controller(controller),
      callbackServer(new QTcpServer(this)),
      network(new QNetworkAccessManager(this)),
      openBrowser([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setWindowTitle(QStringLiteral("Corvane Account"));
    setModal(true);
    setStyleSheet(accountStyleSheet());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(rootMargin, rootMargin, rootMargin, rootMargin);
    root->setSpacing(0);
    // At least 860 x 520, and never shorter than the form needs: the form
    // with its inputs, hints and status line is taller than 520, and a
    // squeezed layout would draw the inputs over each other.
    root->setSizeConstraint(QLayout::SetMinimumSize);
    auto *shell = new QFrame;
    shell->setObjectName(QStringLiteral("authShell"));
    auto *shadow = new QGraphicsDropShadowEffect(shell);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    // An alpha of 24 out of 255 gives a faint shadow under the shell.
    shadow->setColor(QColor(15, 35, 68, 24));
    shell->setGraphicsEffect(shadow);
    root->addWidget(shell);
    // In a vertical layout a strut sets the minimum width: 860 - 2 * 18 = 824 inside the margins,
    // so at least 860 with them.
    root->addStrut(860 - 2 * rootMargin);

    auto *shellLayout = new QHBoxLayout(shell);
    shellLayout->setContentsMargins(0, 0, 0, 0);
    shellLayout->setSpacing(0);
    // In a horizontal layout a strut sets the minimum height: 520 - 36 = 484 inside the root
    // margins.
    shellLayout->addStrut(520 - 2 * rootMargin);
    shellLayout->addWidget(buildBrandPanel());

    auto *column = new QVBoxLayout;
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(18);
    column->addWidget(makeStyledLabel(QStringLiteral("Account access"), QStringLiteral("authOverline")));
    titleLabel = makeStyledLabel(QStringLiteral("Sign in to Corvane"), QStringLiteral("authTitle"));
    column->addWidget(titleLabel);
    column->addWidget(makeStyledLabel(QStringLiteral("Use your work email or continue with Google to keep your "
                                                     "support profile consistent across devices."),
                                      QStringLiteral("authBody"), LabelWrap::Wrap));
    modeSwitcher = new QFrame;
    modeSwitcher->setObjectName(QStringLiteral("authFormCard"));
    auto *modeLayout = new QHBoxLayout(modeSwitcher);
    modeLayout->setContentsMargins(10, 10, 10, 10);
    modeLayout->setSpacing(8);
    signInModeButton = makeModeButton(QStringLiteral("Sign in"));
    createAccountModeButton = makeModeButton(QStringLiteral("Create account"));
    signInModeButton->setChecked(true);
    modeLayout->addWidget(signInModeButton);
    modeLayout->addWidget(createAccountModeButton);
    column->addWidget(modeSwitcher);
    // The switcher is hidden once the user is signed in. Keeping its room stops the pages from
    // jumping up and changing the dialog's height.
    QSizePolicy switcherPolicy = modeSwitcher->sizePolicy();
    switcherPolicy.setRetainSizeWhenHidden(true);
    modeSwitcher->setSizePolicy(switcherPolicy);

    pages = new QStackedWidget;
    formPage = buildFormPage();
    signedInPage = buildSignedInPage();
    pages->addWidget(formPage);
    pages->addWidget(signedInPage);
    column->addWidget(pages, 1);
    shellLayout->addLayout(column, 1);

    // The controller signals are connected before refreshAuthProviders runs below, so the provider
    // update it triggers reaches onProvidersChanged.
    connectController();
    connectInputs();
    connect(callbackServer, &QTcpServer::newConnection, this, &AuthDialog::acceptCallbackConnections);

    // The mode is set before refreshAuthState, because updateTitle reads createAccountMode.
    setFormMode(0);
    refreshAuthState();
    // These values from the controller seed the Google button for now. The later
    // authProvidersChanged signal replaces them through onProvidersChanged.
    googleEnabled = controller->googleSignInEnabled();
    googleClientId = controller->googleClientId();
    googleScopes = controller->googleScopes();
    googleButton->setEnabled(googleEnabled);
    googleHintLabel->setVisible(!googleEnabled);
    // With all inputs empty, canSubmit is false, so the dialog opens with its primary button
    // disabled.
    updateSubmitEnabled();
    controller->refreshAuthProviders();
    // The size every mode needs (what comes and goes keeps its room), so
    // that switching modes or showing a message never moves the dialog.
    resize(sizeHint().expandedTo(QSize(920, 560)));
}

AuthDialog::~AuthDialog() = default;

void AuthDialog::setBrowserOpener(BrowserOpener opener)
{
    openBrowser = std::move(opener);
}

QWidget *AuthDialog::buildBrandPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("authBrandPanel"));
    // The fixed width keeps the brand column from growing when the dialog is resized; the form
    // column takes the extra space.
    panel->setFixedWidth(290);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(28, 30, 28, 30);
    layout->setSpacing(16);
    auto *mark = new CorvaneBrandMark;
    mark->setFixedSize(54, 54);
    layout->addWidget(mark, 0, Qt::AlignLeft);
    layout->addWidget(makeStyledLabel(QStringLiteral("Corvane"), QStringLiteral("authBrandTitle")));
    layout->addWidget(makeStyledLabel(QStringLiteral("Consent-first support for people and devices you trust. "
                                                     "Every session stays visible, approved, and logged."),
                                      QStringLiteral("authBrandBody"), LabelWrap::Wrap));
    layout->addSpacing(8);
    for (const char *bullet : {"Approval-first access", "Visible session activity", "Sign in with email or Google"})
        layout->addWidget(makeStyledLabel(QString::fromLatin1(bullet), QStringLiteral("authBrandBullet")));
    layout->addStretch();
    return panel;
}

QWidget *AuthDialog::buildFormPage()
{
    // The Google button's enabled state and the hint's visibility are set only later, in the
    // constructor and in onProvidersChanged.
    QFrame *card = makeCard(QStringLiteral("authFormCard"), 22, 12);
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    googleButton = makeButton(QStringLiteral("Continue with Google"), QStringLiteral("authGoogleButton"));
    googleButton->setAccessibleName(QStringLiteral("Continue with Google"));
    googleButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(googleButton);
    layout->addWidget(makeStyledLabel(QStringLiteral("Or continue with email"), QStringLiteral("authDivider")));
    emailInput = makeInput(QStringLiteral("Email address"), QLineEdit::Normal);
    passwordInput = makeInput(QStringLiteral("Password"), QLineEdit::Password);
    confirmInput = makeInput(QStringLiteral("Confirm password"), QLineEdit::Password);
    for (QLineEdit *input : {emailInput, passwordInput, confirmInput})
        layout->addWidget(input);
    statusLabel = new QLabel;
    // Plain text, so controller and server messages shown here are never read as rich text.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    statusLabel->setMinimumHeight(34); // two lines of the status text
    // Hidden until showStatus has a message. Its room is kept by the loop below.
    statusLabel->hide();
    layout->addWidget(statusLabel);
    // Shown only while Google sign-in is unavailable; visibility follows googleEnabled.
    googleHintLabel = makeStyledLabel(QStringLiteral("Google sign-in becomes available when this Corvane server is "
                                                     "configured with a Google desktop app client ID."),
                                      QStringLiteral("authHint"), LabelWrap::Wrap);
    layout->addWidget(googleHintLabel);
    // What comes and goes keeps its room: the dialog's size stays put across
    // modes and messages, so no button is pushed off the screen.
    for (QWidget *changing : {static_cast<QWidget *>(confirmInput), static_cast<QWidget *>(statusLabel),
                              static_cast<QWidget *>(googleHintLabel)}) {
        QSizePolicy policy = changing->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        changing->setSizePolicy(policy);
    }
    layout->addWidget(makeStyledLabel(QStringLiteral("Only sign in on devices and networks you trust. Corvane keeps "
                                                     "support consent visible to the host."),
                                      QStringLiteral("authHint"), LabelWrap::Wrap));
    cancelButton = makeButton(QStringLiteral("Cancel"), QStringLiteral("authSecondaryButton"));
    primaryButton = makeButton(QStringLiteral("Sign in"), QStringLiteral("authPrimaryButton"));
    layout->addLayout(makeButtonRow(6, cancelButton, primaryButton));
    return makePage(card);
}

QWidget *AuthDialog::buildSignedInPage()
{
    // The email label and provider badge start empty and are filled by refreshAuthState once the
    // user is signed in.
    QFrame *card = makeCard(QStringLiteral("authStatusCard"), 24, 12);
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    layout->addWidget(makeStyledLabel(QStringLiteral("You’re signed in"), QStringLiteral("authTitle")));
    layout->addWidget(makeStyledLabel(QStringLiteral("Your account is ready for safer, consent-first support across "
                                                     "your Corvane devices."),
                                      QStringLiteral("authBody"), LabelWrap::Wrap));
    signedInEmailLabel = makeStyledLabel(QString(), QStringLiteral("authBody"));
    layout->addWidget(signedInEmailLabel);
    providerBadge = makeStyledLabel(QString(), QStringLiteral("authBadge"));
    layout->addWidget(providerBadge, 0, Qt::AlignLeft);
    signOutButton = makeButton(QStringLiteral("Sign out"), QStringLiteral("authSecondaryButton"));
    // Kept local because nothing else needs it: it only accepts the dialog.
    QPushButton *doneButton = makeButton(QStringLiteral("Done"), QStringLiteral("authPrimaryButton"));
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(makeButtonRow(8, signOutButton, doneButton));
    return makePage(card);
}

void AuthDialog::connectController()
{
    using core::SessionController;
    connect(controller, &SessionController::authProvidersChanged, this, &AuthDialog::onProvidersChanged);
    // Every account state change swaps between the form and signed-in pages and refreshes the
    // title.
    connect(controller, &SessionController::authStateChanged, this, [this] { refreshAuthState(); });
    // Busy begins on the controller's signal, not when a button is clicked. The matching finished
    // signal ends it in onOperationFinished.
    connect(controller, &SessionController::authOperationStarted, this, [this] { setBusy(true); });
    connect(controller, &SessionController::authOperationFinished, this, &AuthDialog::onOperationFinished);
}

void AuthDialog::connectInputs()
{
    connect(signInModeButton, &QPushButton::clicked, this, [this] { setFormMode(0); });
    connect(createAccountModeButton, &QPushButton::clicked, this, [this] { setFormMode(1); });
    connect(googleButton, &QPushButton::clicked, this, &AuthDialog::startGoogleSignIn);
    connect(primaryButton, &QPushButton::clicked, this, &AuthDialog::submitCredentials);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(signOutButton, &QPushButton::clicked, this, &AuthDialog::startSignOut);
    for (QLineEdit *input : {emailInput, passwordInput, confirmInput}) {
        // Return in any input submits, even while the primary button is disabled;
        // submitCredentials checks the fields itself. While busy the inputs are disabled, so
        // Return cannot resubmit.
        connect(input, &QLineEdit::returnPressed, this, &AuthDialog::submitCredentials);
        // Any edit clears the invalid marks and the status line, then rechecks whether submitting
        // is possible.
        connect(input, &QLineEdit::textChanged, this, &AuthDialog::onInputEdited);
    }
}

} // namespace mirel::ui
