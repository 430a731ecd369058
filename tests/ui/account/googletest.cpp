/*
 * Tests the dialog's Google sign-in end to end on loopback. FakeGoogle points the endpoint
 * overrides at a recording server, and GoogleFixture swaps the browser for a recorder of the URLs
 * the dialog opens. A test reads state and redirect port from the recorded authorization URL, then
 * visit plays the browser by sending a raw callback request to the dialog's listener. The token
 * request that follows is checked field by field, and the PKCE challenge is recomputed from its
 * verifier. Table rows cover failures at the callback, token and userinfo steps; further tests
 * cover endpoint overrides and reading an email from an ID token.
 */
#include "fixture.h"
#include "core/googleoauth.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace mirel;
using namespace mirel::accounttest;
using testsupport::RecordedRequest;
using testsupport::RecordingHttpServer;

namespace {

using QueryItems = QList<QPair<QString, QString>>;

// A stand-in for Google's endpoints on loopback, reached through the
// endpoint overrides; the token and userinfo bases carry a path prefix the
// way a proxy would.
class FakeGoogle {
public:
    FakeGoogle()
    {
        // The token base ends in a slash and the userinfo base does not; with tokenPath and
        // userInfoPath below this shows the dialog appending "token" and "/v1/userinfo" to the
        // bases.
        qputenv("CORVANE_GOOGLE_AUTH_URL", server.baseUrl().toUtf8());
        qputenv("CORVANE_GOOGLE_TOKEN_URL", (server.baseUrl() + QStringLiteral("/oauth2/")).toUtf8());
        qputenv("CORVANE_GOOGLE_USERINFO_URL", (server.baseUrl() + QStringLiteral("/oidc")).toUtf8());
    }
    ~FakeGoogle()
    {
        // Unset on destruction so the overrides do not reach later tests that expect the default
        // endpoints.
        for (const char *name : {"CORVANE_GOOGLE_AUTH_URL", "CORVANE_GOOGLE_TOKEN_URL", "CORVANE_GOOGLE_USERINFO_URL"})
            qunsetenv(name);
    }
    QList<RecordedRequest> tokenRequests() const { return server.requestsTo(tokenPath); }
    QList<RecordedRequest> userInfoRequests() const { return server.requestsTo(userInfoPath); }

    static inline const QString tokenPath = QStringLiteral("/oauth2/token");
    static inline const QString userInfoPath = QStringLiteral("/oidc/v1/userinfo");
    RecordingHttpServer server;
};

// A dialog whose "browser" only records the URL it was sent to.
struct GoogleFixture : DialogFixture {
    AuthDialogView open()
    {
        AuthDialogView view = openDialog();
        // Installed after openDialog; every call is recorded, and browserWorks is read at each
        // call, so a test can change it before starting.
        dialog->setBrowserOpener([this](const QUrl &url) {
            browserUrls << url;
            return browserWorks;
        });
        return view;
    }
    AuthDialogView openAndStartGoogle()
    {
        AuthDialogView view = open();
        // Gives up after 5 s if the providers answer never enables the button, leaving browserUrls
        // empty for the test's own checks to catch.
        if (!QTest::qWaitFor([&] { return view.google()->isEnabled(); }, 5000))
            return view;
        QTest::mouseClick(view.google(), Qt::LeftButton);
        return view;
    }
    // Needs at least one recorded URL, since last() is called on the list; always reads the latest
    // attempt.
    QueryItems authorizationQuery() const { return QUrlQuery(browserUrls.last()).queryItems(QUrl::FullyDecoded); }
    QString authorizationItem(const QString &name) const
    {
        return QUrlQuery(browserUrls.last()).queryItemValue(name, QUrl::FullyDecoded);
    }
    // The listener's port is taken from redirect_uri; QUrl::port gives -1 without one, which
    // narrows to 65535 here.
    quint16 callbackPort() const { return QUrl(authorizationItem(QStringLiteral("redirect_uri"))).port(); }

    FakeGoogle google;
    QList<QUrl> browserUrls;
    bool browserWorks = true;
};

// Plays the browser: sends one raw request to the loopback listener and
// returns the whole answer once the listener has closed the connection.
QByteArray visit(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray answer;
    // Appending on readyRead collects the answer as it arrives; the final readAll picks up
    // anything still buffered after the close.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An empty answer when the connection never opens makes the caller's page checks fail.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    socket.write(request);
    // The answer counts as complete only once the listener closes; on timeout a warning is logged
    // and whatever was read is still returned.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
        qWarning("The listener did not close the connection.");
    return answer + socket.readAll();
}

QByteArray redirectRequest(quint16 port, const QByteArray &target)
{
    // The target must already be percent-encoded; it goes into the request line as given.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
}

bool acceptsConnections(const QHostAddress &address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    // A refused connection moves back to UnconnectedState, so false covers both a refusal and a 3
    // s timeout.
    const bool settled = QTest::qWaitFor([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    }, 3000);
    return settled && socket.state() == QAbstractSocket::ConnectedState;
}

QByteArray base64Url(const QByteArray &bytes)
{
    // Unpadded URL-safe base64: a 32-byte SHA-256 digest becomes 43 characters, as the challenge
    // check expects.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray idToken(const QJsonObject &claims)
{
    // Three dot-joined segments with a fixed last segment; the emailFromIdToken rows show two
    // segments already suffice.
    return base64Url(R"({"alg":"RS256"})") + '.' + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact))
           + ".c2lnbmF0dXJl";
}

// The name=value pairs of an application/x-www-form-urlencoded body, in order.
QueryItems formFields(const QByteArray &body)
{
    QueryItems fields;
    for (const QByteArray &pair : body.split('&')) {
        // '+' becomes a space before percent-decoding, so an encoded plus (%2B) still decodes to
        // '+'.
        const qsizetype equals = pair.indexOf('=');
        fields << qMakePair(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals).replace('+', ' '))),
                            QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1).replace('+', ' '))));
    }
    return fields;
}

// An authorization code with the characters form encoding must protect.
const QString awkwardCode = QStringLiteral("4/0Ab+c d&e=f");
// Percent-encoded once for the callback query; the token request must carry the decoded code,
// re-encoded for the form.
const QByteArray awkwardCodeInUrl = QUrl::toPercentEncoding(awkwardCode);

} // namespace

class AccountGoogleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authorizationUrlAndListener()
    {
        GoogleFixture fixture;
        AuthDialogView view = fixture.openAndStartGoogle();
        QCOMPARE(fixture.browserUrls.size(), 1);
        const QUrl url = fixture.browserUrls.first();
        // With the query removed, the URL must be the override base followed by the fixed
        // authorization path.
        QCOMPARE(url.adjusted(QUrl::RemoveQuery), QUrl(fixture.google.server.baseUrl() + "/o/oauth2/v2/auth"));

        const quint16 port = fixture.callbackPort();
        QVERIFY(port != 0);
        const QString challenge = fixture.authorizationItem(QStringLiteral("code_challenge"));
        const QString state = fixture.authorizationItem(QStringLiteral("state"));
        // Compared as an ordered list, so parameters must appear in exactly this order with no
        // extras; challenge and state are random per attempt, copied from the URL here and checked
        // on their own below.
        const QueryItems expected{
            {"client_id", DialogFixture::clientId},
            {"redirect_uri", QStringLiteral("http://127.0.0.1:%1/oauth/google").arg(port)},
            {"response_type", "code"},
            {"scope", "openid email profile"},
            {"access_type", "offline"},
            {"prompt", "select_account"},
            {"code_challenge", challenge},
            {"code_challenge_method", "S256"},
            {"state", state},
        };
        QCOMPARE(fixture.authorizationQuery(), expected);
        // 43 characters from the URL-safe alphabet is the length of an unpadded SHA-256 digest.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(challenge).hasMatch());
        QVERIFY(state.size() >= 32);

        // Waiting for the browser: busy, with the listener on 127.0.0.1 only.
        QCOMPARE(view.statusText(), QStringLiteral("Continue with Google in your browser to finish signing in."));
        QCOMPARE(view.statusTone(), QStringLiteral("authSuccess"));
        for (QWidget *control : std::initializer_list<QWidget *>{view.google(), view.cancel(), view.email(),
                                                                  view.password(), view.primary()})
            QVERIFY(!control->isEnabled());
        QVERIFY(acceptsConnections(QHostAddress::LocalHost, port));
        QVERIFY(!acceptsConnections(QHostAddress(QStringLiteral("127.0.0.2")), port));

        // Escape still closes the dialog, and the listener goes with it.
        QTest::keyClick(fixture.dialog.get(), Qt::Key_Escape);
        QVERIFY(!fixture.dialog->isVisible());
        QCOMPARE(fixture.dialog->result(), int(QDialog::Rejected));
        // The port is probed again only after the dialog is destroyed.
        fixture.dialog.reset();
        QVERIFY(!acceptsConnections(QHostAddress::LocalHost, port));
    }

    void flow_data()
    {
        // flow replaces STATE with the percent-encoded state from the authorization URL.
        QTest::addColumn<QByteArray>("callback"); // STATE stands for the state the dialog sent
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<QJsonObject>("tokenAnswer");
        QTest::addColumn<int>("userInfoStatus");
        QTest::addColumn<QJsonObject>("userInfoAnswer");
        QTest::addColumn<QString>("pageTitle");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("signedInAs"); // empty: the sign-in fails
        QTest::addColumn<QString>("storedToken");

        // The extra scope parameter after the code does not stop a successful row.
        const QByteArray withCode = "/oauth/google?state=STATE&code=" + awkwardCodeInUrl + "&scope=email%20openid";
        const QString done = QStringLiteral("You’re all set");
        const QString signedIn = QStringLiteral("Signed in with Google.");
        // The email claim is padded with spaces that the signed-in email must not keep; the whole
        // ID token is what gets stored.
        const QString annToken = QString::fromLatin1(idToken({{"email", " ann@example.com "}, {"sub", "1"}}));
        const QJsonObject none;
        // Userinfo answers 500 here yet the row succeeds, so an email in the ID token needs no
        // userinfo request.
        QTest::newRow("e-mail from the ID token")
            << withCode << 200
            << QJsonObject{{"id_token", annToken}, {"access_token", "at-1"}, {"refresh_token", "rt-1"}}
            << 500 << none << done << signedIn << "ann@example.com" << annToken;
        // The access token is trimmed both when stored and when sent as the bearer credential.
        QTest::newRow("no ID token: userinfo with the access token")
            << withCode << 200 << QJsonObject{{"access_token", " at-2 "}}
            << 200 << QJsonObject{{"email", "bob@example.com"}} << done << signedIn << "bob@example.com" << "at-2";
        QTest::newRow("ID token without e-mail: userinfo")
            << withCode << 200
            << QJsonObject{{"id_token", QString::fromLatin1(idToken({{"sub", "2"}}))}, {"access_token", "at-3"}}
            << 200 << QJsonObject{{"email", "cy@example.com"}} << done << signedIn << "cy@example.com" << "at-3";

        // An error in the callback wins over the code present in the same query.
        QTest::newRow("error in the callback")
            << QByteArray("/oauth/google?state=STATE&error=access_denied&code=x") << 200 << none << 200 << none
            << "Google sign-in cancelled" << "Google sign-in was cancelled." << "" << "";
        // A code of two encoded spaces counts as no code.
        QTest::newRow("no code in the callback")
            << QByteArray("/oauth/google?state=STATE&code=%20%20") << 200 << none << 200 << none
            << "Google sign-in failed" << "Google sign-in did not return an authorization code." << "" << "";
        // A foreign or missing state both give the generic callback failure.
        QTest::newRow("foreign state")
            << QByteArray("/oauth/google?state=forged&code=abc") << 200 << none << 200 << none
            << "Sign-in failed" << "Google sign-in did not return a usable callback." << "" << "";
        QTest::newRow("no state")
            << QByteArray("/oauth/google?code=abc") << 200 << none << 200 << none
            << "Sign-in failed" << "Google sign-in did not return a usable callback." << "" << "";
        // The callback itself was usable, so the browser page says all is set; the token failure
        // shows only in the dialog.
        QTest::newRow("token endpoint refuses")
            << withCode << 400 << QJsonObject{{"error", "invalid_grant"}} << 200 << none
            << done << "Google sign-in could not be completed. Please try again." << "" << "";
        QTest::newRow("neither ID nor access token")
            << withCode << 200 << QJsonObject{{"refresh_token", "rt"}} << 200 << none
            << done << "Google sign-in finished, but Corvane could not read your account email." << "" << "";
        QTest::newRow("userinfo refuses")
            << withCode << 200 << QJsonObject{{"access_token", "at"}} << 401 << QJsonObject{{"error", "x"}}
            << done << "Google sign-in completed, but Corvane could not load your profile." << "" << "";
        QTest::newRow("userinfo without e-mail")
            << withCode << 200 << QJsonObject{{"access_token", "at"}} << 200 << QJsonObject{{"sub", "3"}}
            << done << "Google sign-in did not return an email address." << "" << "";
    }

    void flow()
    {
        QFETCH(QByteArray, callback);
        QFETCH(int, tokenStatus);
        QFETCH(QJsonObject, tokenAnswer);
        QFETCH(int, userInfoStatus);
        QFETCH(QJsonObject, userInfoAnswer);
        QFETCH(QString, pageTitle);
        QFETCH(QString, status);
        QFETCH(QString, signedInAs);
        QFETCH(QString, storedToken);
        GoogleFixture fixture;
        // Rows that fail at the callback never reach these endpoints, so their answers go unused.
        fixture.google.server.answerJson(FakeGoogle::tokenPath, tokenStatus, tokenAnswer);
        fixture.google.server.answerJson(FakeGoogle::userInfoPath, userInfoStatus, userInfoAnswer);
        AuthDialogView view = fixture.openAndStartGoogle();
        QCOMPARE(fixture.browserUrls.size(), 1);
        QSignalSpy accepted(fixture.dialog.get(), &QDialog::accepted);

        const quint16 port = fixture.callbackPort();
        const QString state = fixture.authorizationItem(QStringLiteral("state"));
        // The state is percent-encoded before being put in the query; replace edits the fetched
        // copy in place.
        const QByteArray page = visit(port, redirectRequest(port, callback.replace("STATE", QUrl::toPercentEncoding(state))));
        // Every outcome gets a 200 HTML page that closes the connection; the page text is printed
        // on failure.
        QVERIFY2(page.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"),
                 page.constData());
        QVERIFY2(page.contains("<h2>" + pageTitle.toUtf8() + "</h2>"), page.constData());
        // A callback that could be read closes the listener.
        QVERIFY(!acceptsConnections(QHostAddress::LocalHost, port)); // one shot

        QTRY_COMPARE(view.statusText(), status);
        QCOMPARE(view.statusTone(), signedInAs.isEmpty() ? QStringLiteral("authError") : QStringLiteral("authSuccess"));
        QCOMPARE(fixture.controller->isSignedIn(), !signedInAs.isEmpty());
        // Any token request made must be well-formed; rows failing at the callback make none.
        for (const RecordedRequest &request : fixture.google.tokenRequests())
            checkTokenRequest(fixture, request);
        if (signedInAs.isEmpty()) {
            QVERIFY(view.google()->isEnabled()); // usable again
            QVERIFY(view.email()->isEnabled());
            QTest::qWait(300);
            QVERIFY(accepted.isEmpty());
            return;
        }
        QCOMPARE(fixture.controller->authEmail(), signedInAs);
        QCOMPARE(fixture.controller->authProvider(), QStringLiteral("google"));
        // The stored token is the ID token when it carried an email, otherwise the trimmed access
        // token.
        QCOMPARE(fixture.config->readSecret(QStringLiteral("auth.token")).value_or(QByteArray()), storedToken.toUtf8());
        const QList<RecordedRequest> userInfo = fixture.google.userInfoRequests();
        // In these rows only stored access tokens start with "at-", so userinfo is called exactly
        // when no usable ID token came back.
        QCOMPARE(userInfo.size(), storedToken.startsWith("at-") ? 1 : 0);
        if (!userInfo.isEmpty())
            QCOMPARE(userInfo.first().header("Authorization"), "Bearer " + storedToken.toUtf8());
        QCOMPARE(view.badge()->text(), QStringLiteral("Signed in with Google"));
        // The dialog accepts once, after its closing delay.
        QTRY_COMPARE(accepted.size(), 1);
    }

    void refreshTokenGoesToTheController()
    {
        GoogleFixture fixture;
        // Only an ID token and a padded refresh token are returned, so no userinfo request is
        // needed.
        fixture.google.server.answerJson(
            FakeGoogle::tokenPath, 200,
            {{"id_token", QString::fromLatin1(idToken({{"email", "ann@example.com"}}))}, {"refresh_token", " rt-9 "}});
        fixture.openAndStartGoogle();
        const quint16 port = fixture.callbackPort();
        const QByteArray state = QUrl::toPercentEncoding(fixture.authorizationItem(QStringLiteral("state")));
        // Code before state in the query: parameter order does not matter.
        visit(port, redirectRequest(port, "/oauth/google?code=c&state=" + state));
        QTRY_VERIFY(fixture.controller->isSignedIn());
        // The refresh token is trimmed and stored under its own secret key.
        QCOMPARE(fixture.config->readSecret(QStringLiteral("auth.refresh_token")).value_or(QByteArray()), "rt-9");
    }

    // A request line the listener cannot split fails the attempt but keeps listening.
    void unreadableCallback()
    {
        GoogleFixture fixture;
        AuthDialogView view = fixture.openAndStartGoogle();
        const quint16 port = fixture.callbackPort();
        const QByteArray page = visit(port, "GARBAGE\r\n\r\n");
        QVERIFY(page.contains("<h2>Sign-in failed</h2><p>Corvane could not read the Google callback response.</p>"));
        QCOMPARE(view.statusText(), QStringLiteral("Google sign-in did not return a usable callback."));
        QVERIFY(view.google()->isEnabled());
        // Unlike a callback that could be read, a malformed one leaves the listener open for a
        // real one.
        QVERIFY(acceptsConnections(QHostAddress::LocalHost, port));
    }

    void secondAttemptListensOnANewPort()
    {
        GoogleFixture fixture;
        AuthDialogView view = fixture.openAndStartGoogle();
        const quint16 firstPort = fixture.callbackPort();
        const QString firstChallenge = fixture.authorizationItem(QStringLiteral("code_challenge"));
        const QByteArray state = QUrl::toPercentEncoding(fixture.authorizationItem(QStringLiteral("state")));
        visit(firstPort, redirectRequest(firstPort, "/oauth/google?error=access_denied&state=" + state));
        QTRY_COMPARE(view.statusText(), QStringLiteral("Google sign-in was cancelled."));

        // A click after the cancellation starts a fresh attempt with its own port and challenge,
        // and the first listener is already closed.
        QTest::mouseClick(view.google(), Qt::LeftButton);
        QCOMPARE(fixture.browserUrls.size(), 2);
        const quint16 secondPort = fixture.callbackPort();
        QVERIFY(secondPort != firstPort);
        QVERIFY(fixture.authorizationItem(QStringLiteral("code_challenge")) != firstChallenge);
        QVERIFY(!acceptsConnections(QHostAddress::LocalHost, firstPort));
        QVERIFY(acceptsConnections(QHostAddress::LocalHost, secondPort));

        // A stale state from the first attempt is refused.
        visit(secondPort, redirectRequest(secondPort, "/oauth/google?code=abc&state=" + state));
        QTRY_COMPARE(view.statusText(), QStringLiteral("Google sign-in did not return a usable callback."));
        QVERIFY(fixture.google.tokenRequests().isEmpty());
    }

    void browserThatCannotOpen()
    {
        GoogleFixture fixture;
        fixture.browserWorks = false;
        AuthDialogView view = fixture.openAndStartGoogle();
        // The opener is called once; its failure closes the listener at once and re-enables the
        // button.
        QCOMPARE(fixture.browserUrls.size(), 1);
        QCOMPARE(view.statusText(), QStringLiteral("Corvane could not open your browser for Google sign-in."));
        QCOMPARE(view.statusTone(), QStringLiteral("authError"));
        QVERIFY(view.google()->isEnabled());
        QVERIFY(!acceptsConnections(QHostAddress::LocalHost, fixture.callbackPort()));
    }

    // The button can be enabled by a stale offer that named no client.
    void offerWithoutClientId()
    {
        GoogleFixture fixture;
        AuthDialogView view = fixture.open();
        QTRY_VERIFY(view.google()->isEnabled());
        // Emitting the signal directly offers Google with a blank client ID, leaving the button
        // enabled.
        Q_EMIT fixture.controller->authProvidersChanged(true, QStringLiteral("  "), {QStringLiteral("openid")});
        QTest::mouseClick(view.google(), Qt::LeftButton);
        QCOMPARE(view.statusText(), QStringLiteral("Google sign-in is not configured on this Corvane server yet."));
        // No authorization URL is opened without a client ID.
        QVERIFY(fixture.browserUrls.isEmpty());
    }

    // Return in an input submits the form and clicks no button: neither a
    // mode button nor the Google one.
    void returnSubmitsOnlyTheForm()
    {
        GoogleFixture fixture;
        const QString registerPath = QStringLiteral("/api/auth/register");
        // A refusal keeps the dialog open, so the test can check nothing else happened after
        // Return.
        fixture.server.answer(registerPath, 409, R"({"error":"An account with this e-mail already exists."})");
        AuthDialogView view = fixture.open();
        QTRY_VERIFY(view.google()->isEnabled());
        QTest::mouseClick(view.createMode(), Qt::LeftButton);
        view.email()->setText(QStringLiteral("ann@example.com"));
        view.password()->setText(QStringLiteral("secret"));
        view.confirm()->setText(QStringLiteral("secret"));
        // Return in the confirmation sends exactly one register request and changes neither the
        // mode nor the browser.
        QTest::keyClick(view.confirm(), Qt::Key_Return);
        QTRY_COMPARE(view.statusText(), QStringLiteral("An account with this e-mail already exists."));
        QCOMPARE(fixture.server.requestsTo(registerPath).size(), 1);
        QVERIFY(view.createMode()->isChecked());
        QVERIFY(fixture.browserUrls.isEmpty());
        QVERIFY(fixture.dialog->isVisible());
    }

    void endpoints_data()
    {
        QTest::addColumn<QByteArray>("overrideValue"); // empty: unset
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("userInfo");
        // One value is set for all three overrides; values that are not http(s) URLs with a host
        // fall back to the defaults.
        QTest::newRow("Google's own") << QByteArray() << "https://accounts.google.com/o/oauth2/v2/auth"
                                      << "https://oauth2.googleapis.com/token"
                                      << "https://openidconnect.googleapis.com/v1/userinfo";
        // Surrounding spaces are trimmed and the trailing slash of the base is not doubled.
        QTest::newRow("proxy with a prefix") << QByteArray(" https://proxy.example:8443/google/ ")
                                             << "https://proxy.example:8443/google/o/oauth2/v2/auth"
                                             << "https://proxy.example:8443/google/token"
                                             << "https://proxy.example:8443/google/v1/userinfo";
        QTest::newRow("not an http URL") << QByteArray("ftp://proxy.example") << "https://accounts.google.com/o/oauth2/v2/auth"
                                         << "https://oauth2.googleapis.com/token"
                                         << "https://openidconnect.googleapis.com/v1/userinfo";
        QTest::newRow("no host") << QByteArray("proxy.example") << "https://accounts.google.com/o/oauth2/v2/auth"
                                 << "https://oauth2.googleapis.com/token"
                                 << "https://openidconnect.googleapis.com/v1/userinfo";
    }

    void endpoints()
    {
        QFETCH(QByteArray, overrideValue);
        QFETCH(QString, authorization);
        QFETCH(QString, token);
        QFETCH(QString, userInfo);
        const char *names[] = {"CORVANE_GOOGLE_AUTH_URL", "CORVANE_GOOGLE_TOKEN_URL", "CORVANE_GOOGLE_USERINFO_URL"};
        // All three overrides are set or unset together.
        for (const char *name : names) {
            if (overrideValue.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, overrideValue);
        }
        QCOMPARE(core::googleAuthorizationEndpoint().toString(), authorization);
        QCOMPARE(core::googleTokenEndpoint().toString(), token);
        QCOMPARE(core::googleUserInfoEndpoint().toString(), userInfo);
        // Cleared after the compares so these values do not reach later tests.
        for (const char *name : names)
            qunsetenv(name);
    }

    void emailFromIdToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("email");
        const QByteArray claims = R"({"email":" ann@example.com ","name":"Ann ~?>"})";
        QTest::newRow("unpadded base64url") << QString::fromLatin1("h." + base64Url(claims) + ".s") << "ann@example.com";
        // Padded URL-safe encoding with "!*" inserted at offset 4, neither of which stops the
        // email being read.
        QTest::newRow("padded, stray characters skipped")
            << QString::fromLatin1("h." + claims.toBase64(QByteArray::Base64UrlEncoding).insert(4, "!*") + ".s")
            << "ann@example.com";
        QTest::newRow("two parts are enough") << QString::fromLatin1("h." + base64Url(claims)) << "ann@example.com";
        // A token with no dot has no payload segment, so no email is returned.
        QTest::newRow("one part") << QString::fromLatin1(base64Url(claims)) << "";
        QTest::newRow("empty payload") << QStringLiteral("h..s") << "";
        // Payloads that are not objects, or whose email is not a string, also yield an empty
        // email.
        QTest::newRow("array payload") << QString::fromLatin1("h." + base64Url(R"(["ann@example.com"])") + ".s") << "";
        QTest::newRow("e-mail not a string") << QString::fromLatin1("h." + base64Url(R"({"email":7})") + ".s") << "";
    }

    void emailFromIdToken()
    {
        QFETCH(QString, token);
        QFETCH(QString, email);
        QCOMPARE(core::emailFromIdToken(token), email);
    }

private:
    static void checkTokenRequest(const GoogleFixture &fixture, const RecordedRequest &request)
    {
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QueryItems fields = formFields(request.body);
        // Exactly five form fields, compared in order with the list below.
        QCOMPARE(fields.size(), 5);
        // The verifier is random, so it is copied from the third field and checked on its own
        // afterwards.
        const QueryItems expected{
            {"client_id", DialogFixture::clientId},
            {"code", awkwardCode},
            {"code_verifier", fields.value(2).second},
            {"grant_type", "authorization_code"},
            {"redirect_uri", fixture.authorizationItem(QStringLiteral("redirect_uri"))},
        };
        QCOMPARE(fields, expected);
        const QString verifier = fields.value(2).second;
        // 64 characters drawn only from letters, digits and "._~-".
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9._~-]{64}$")).match(verifier).hasMatch());
        // The challenge must be the unpadded base64url SHA-256 of this verifier, tying the token
        // request to the attempt that opened the browser.
        const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
        QCOMPARE(fixture.authorizationItem(QStringLiteral("code_challenge")), QString::fromLatin1(challenge));
    }
};

// qExec runs each private slot as a test and returns the number of failed tests.
int runAccountGoogleTest(int argc, char **argv)
{
    AccountGoogleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "googletest.moc"
