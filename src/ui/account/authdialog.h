#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QStackedWidget;
class QTcpServer;
class QTcpSocket;
class QVBoxLayout;

namespace mirel::core {
class SessionController;
}

namespace mirel::ui {

// Sign in, create an account, sign out, or sign in with Google through the
// system browser (authorization code with PKCE, answered on a one-shot
// loopback listener). E-mail accounts go through the controller; the Google
// flow runs here and hands the result to the controller.
class AuthDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the authorization URL in a browser; false when it could not.
    using BrowserOpener = std::function<bool(const QUrl &)>;

    explicit AuthDialog(core::SessionController *controller, QWidget *parent = nullptr);
    ~AuthDialog() override;

    // The desktop's default URL handler unless replaced (tests play the browser).
    void setBrowserOpener(BrowserOpener opener);

private:
    // Construction (authdialog.cpp).
    QWidget *buildBrandPanel();
    QWidget *buildFormPage();
    QWidget *buildSignedInPage();
    void connectController();
    void connectInputs();

    // Form and account state (authdialog_form.cpp).
    void setFormMode(int mode);
    void refreshAuthState();
    // The heading names what the dialog offers now.
    void updateTitle();
    void setBusy(bool isBusy);
    void updateSubmitEnabled();
    bool canSubmit() const;
    void showStatus(const QString &text, bool success);
    void markInvalid(QLineEdit *input, bool invalid);
    void submitCredentials();
    void onInputEdited();
    void onProvidersChanged(bool enabled, const QString &clientId, const QStringList &scopes);
    void onOperationFinished(bool success, const QString &message);
    void startSignOut();

    // Google sign-in (authdialog_google.cpp).
    void startGoogleSignIn();
    QUrl authorizationUrl(const QString &redirectUri) const;
    void acceptCallbackConnections();
    void handleCallbackRequest(QTcpSocket *socket);
    void sendCallbackPage(QTcpSocket *socket, const QString &title, const QString &message);
    void failGoogleSignIn(const QString &statusMessage);
    void exchangeAuthorizationCode(const QString &code, const QString &redirectUri);
    void handleTokenReply(QNetworkReply *reply);
    void fetchGoogleUserInfo(const QString &accessToken, const QString &refreshToken);
    void handleUserInfoReply(QNetworkReply *reply, const QString &accessToken, const QString &refreshToken);

    core::SessionController *controller;
    bool createAccountMode = false;
    bool busy = false;
    bool googleEnabled = false;
    QString googleClientId;
    QStringList googleScopes;
    QString codeVerifier;
    // Sent as "state" and required back on the callback, so that only the
    // browser round trip this dialog started can complete a sign-in.
    QString expectedState;
    QString statusText;

    QFrame *modeSwitcher = nullptr;
    QPushButton *signInModeButton = nullptr;
    QPushButton *createAccountModeButton = nullptr;
    QPushButton *googleButton = nullptr;
    QPushButton *primaryButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *signOutButton = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *googleHintLabel = nullptr;
    QLabel *signedInEmailLabel = nullptr;
    QLabel *providerBadge = nullptr;
    QLineEdit *emailInput = nullptr;
    QLineEdit *passwordInput = nullptr;
    QLineEdit *confirmInput = nullptr;
    QStackedWidget *pages = nullptr;
    QWidget *formPage = nullptr;
    QWidget *signedInPage = nullptr;

    QTcpServer *callbackServer;
    QNetworkAccessManager *network;
    BrowserOpener openBrowser;
};

} // namespace mirel::ui
