// Google sign-in: PKCE authorization in the system browser, the one-shot
// loopback listener that receives the redirect, token exchange and userinfo.
#include "ui/account/authdialog.h"

#include "core/googleoauth.h"
#include "core/pkce.h"
#include "core/sessioncontroller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>

namespace mirel::ui {

namespace {

// Needs both no network error and a 2xx status: 204 passes, while a 302 or 400 fails.
bool replySucceeded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
}

// Bad JSON, or JSON that is not an object, gives an empty object, so every member read from it
// comes back empty.
QJsonObject replyObject(QNetworkReply *reply)
{
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// A missing or non-string member reads as an empty string.
QString trimmedMember(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString().trimmed();
}

} // namespace

void AuthDialog::startGoogleSignIn()
{
    if (!googleEnabled || googleClientId.trimmed().isEmpty()) {
        showStatus(QStringLiteral("Google sign-in is not configured on this Corvane server yet."), false);
        return;
    }
    // Closing any earlier listener first means a redirect from an earlier attempt can no longer
    // arrive.
    if (callbackServer->isListening())
        callbackServer->close();
    // Port 0 lets the system choose a free port, bound to loopback only. The chosen port goes into
    // the redirect URI.
    if (!callbackServer->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        showStatus(QStringLiteral("Corvane could not open a local callback port for Google sign-in."), false);
        return;
    }
    // Each attempt gets a fresh verifier and state. Only the S256 challenge leaves with the
    // browser URL; the verifier is sent only in the token exchange.
    codeVerifier = core::makeCodeVerifier();
    expectedState = core::randomUrlSafeText(32);
    const QUrl url = authorizationUrl(core::loopbackRedirectUri(callbackServer->serverPort()));
    // Busy is set only once the browser has opened. If it did not, the listener is closed again
    // and nothing waits for a callback.
    if (openBrowser(url)) {
        setBusy(true);
        showStatus(QStringLiteral("Continue with Google in your browser to finish signing in."), true);
    } else {
        callbackServer->close();
        showStatus(QStringLiteral("Corvane could not open your browser for Google sign-in."), false);
    }
}

QUrl AuthDialog::authorizationUrl(const QString &redirectUri) const
{
    QUrl url = core::googleAuthorizationEndpoint();
    // The scopes are joined with spaces into one value. offline access asks Google for a refresh
    // token, and select_account makes the user pick an account.
    url.setQuery(QString::fromLatin1(core::formEncode({
                     {QStringLiteral("client_id"), googleClientId},
                     {QStringLiteral("redirect_uri"), redirectUri},
                     {QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("scope"), googleScopes.join(QLatin1Char(' '))},
                     {QStringLiteral("access_type"), QStringLiteral("offline")},
                     {QStringLiteral("prompt"), QStringLiteral("select_account")},
                     {QStringLiteral("code_challenge"), core::codeChallengeS256(codeVerifier)},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                     {QStringLiteral("state"), expectedState},
                 })),
                 QUrl::StrictMode);
    return url;
}

void AuthDialog::acceptCallbackConnections()
{
    // Drains every pending connection. Each socket is parsed when data arrives and deleted once it
    // disconnects.
    while (QTcpSocket *socket = callbackServer->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleCallbackRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void AuthDialog::handleCallbackRequest(QTcpSocket *socket)
{
    using Outcome = core::LoopbackCallback::Outcome;
    // Each readyRead passes what it reads, with the expected state, to the parser. Incomplete
    // means waiting for the next readyRead on this socket.
    const core::LoopbackCallback callback = core::parseLoopbackCallback(socket->readAll(), expectedState);
    if (callback.outcome == Outcome::Incomplete)
        return;
    // A browser may have opened a second connection before the first request
    // closed the listener; only one request may decide the outcome.
    if (!callbackServer->isListening()) {
        socket->disconnectFromHost();
        return;
    }
    // An unreadable request fails the attempt but leaves the listener open, so it does not settle
    // the outcome the way the cases below do.
    if (callback.outcome == Outcome::Unreadable) {
        sendCallbackPage(socket, QStringLiteral("Sign-in failed"),
                         QStringLiteral("Corvane could not read the Google callback response."));
        failGoogleSignIn(QStringLiteral("Google sign-in did not return a usable callback."));
        return;
    }
    // The redirect URI is taken before close, because serverPort gives 0 once the server is no
    // longer listening. The token exchange must send the same URI as the authorization request.
    const QString redirectUri = core::loopbackRedirectUri(callbackServer->serverPort());
    callbackServer->close();
    // Clearing the state means no later callback can match this attempt.
    expectedState.clear();

    switch (callback.outcome) {
    case Outcome::ForeignState:
        sendCallbackPage(socket, QStringLiteral("Sign-in failed"),
                         QStringLiteral("This response does not belong to the sign-in Corvane started."));
        failGoogleSignIn(QStringLiteral("Google sign-in did not return a usable callback."));
        return;
    case Outcome::Cancelled:
        sendCallbackPage(socket, QStringLiteral("Google sign-in cancelled"),
                         QStringLiteral("The Google sign-in flow was cancelled or denied."));
        failGoogleSignIn(QStringLiteral("Google sign-in was cancelled."));
        return;
    case Outcome::NoCode:
        sendCallbackPage(socket, QStringLiteral("Google sign-in failed"),
                         QStringLiteral("No authorization code was returned to Corvane."));
        failGoogleSignIn(QStringLiteral("Google sign-in did not return an authorization code."));
        return;
    // Every outcome not handled above, including a code that arrived with the right state, goes to
    // the code exchange.
    default:
        sendCallbackPage(socket, QStringLiteral("You’re all set"),
                         QStringLiteral("Corvane received your Google sign-in response."));
        exchangeAuthorizationCode(callback.code, redirectUri);
    }
}

void AuthDialog::sendCallbackPage(QTcpSocket *socket, const QString &title, const QString &message)
{
    socket->write(core::callbackPageResponse(title, message));
    socket->flush();
    // The socket's disconnected signal then schedules its deletion, through the connection made in
    // acceptCallbackConnections.
    socket->disconnectFromHost();
}

void AuthDialog::failGoogleSignIn(const QString &statusMessage)
{
    setBusy(false);
    showStatus(statusMessage, false);
}

void AuthDialog::exchangeAuthorizationCode(const QString &code, const QString &redirectUri)
{
    QNetworkRequest request(core::googleTokenEndpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The verifier proves this request comes from the client that sent the challenge; no client
    // secret is sent.
    const QByteArray body = core::formEncode({
        {QStringLiteral("client_id"), googleClientId},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), codeVerifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), redirectUri},
    });
    QNetworkReply *reply = network->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleTokenReply(reply); });
}

void AuthDialog::handleTokenReply(QNetworkReply *reply)
{
    // Scheduled first, so the reply is freed on every return path below.
    reply->deleteLater();
    if (!replySucceeded(reply)) {
        failGoogleSignIn(QStringLiteral("Google sign-in could not be completed. Please try again."));
        return;
    }
    const QJsonObject answer = replyObject(reply);
    const QString idToken = trimmedMember(answer, "id_token");
    const QString accessToken = trimmedMember(answer, "access_token");
    const QString refreshToken = trimmedMember(answer, "refresh_token");
    // The email is taken from the ID token when possible. The credential handed on is the ID
    // token, or the access token when there is none.
    const QString email = core::emailFromIdToken(idToken);
    if (!email.isEmpty()) {
        controller->completeGoogleSignIn(email, idToken.isEmpty() ? accessToken : idToken, refreshToken);
        return;
    }
    // Without an email from the ID token, the access token is the only way left to ask for the
    // profile.
    if (accessToken.isEmpty()) {
        failGoogleSignIn(QStringLiteral("Google sign-in finished, but Corvane could not read your account email."));
        return;
    }
    fetchGoogleUserInfo(accessToken, refreshToken);
}

void AuthDialog::fetchGoogleUserInfo(const QString &accessToken, const QString &refreshToken)
{
    QNetworkRequest request(core::googleUserInfoEndpoint());
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8());
    QNetworkReply *reply = network->get(request);
    // The tokens are captured by value so they are still there when the reply arrives.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, accessToken, refreshToken] { handleUserInfoReply(reply, accessToken, refreshToken); });
}

void AuthDialog::handleUserInfoReply(QNetworkReply *reply, const QString &accessToken, const QString &refreshToken)
{
    reply->deleteLater();
    if (!replySucceeded(reply)) {
        failGoogleSignIn(QStringLiteral("Google sign-in completed, but Corvane could not load your profile."));
        return;
    }
    const QString email = trimmedMember(replyObject(reply), "email");
    if (email.isEmpty()) {
        failGoogleSignIn(QStringLiteral("Google sign-in did not return an email address."));
        return;
    }
    // On this path the access token is the credential handed to the controller.
    controller->completeGoogleSignIn(email, accessToken, refreshToken);
}

} // namespace mirel::ui
