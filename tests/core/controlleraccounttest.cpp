/*
 * Tests how the session controller signs accounts in and out, against a recording HTTP server in a
 * fixture with a temporary profile. Each test scripts server answers by path, starts the
 * controller and watches its auth signals with spies, then checks what was sent, what the
 * controller reports and what landed in the profile's config file, whose secrets object sits apart
 * from the plain settings. Some tests start a fresh controller in the same fixture to see what
 * survives a restart, and one scans config and logs for secrets in the clear.
 */
#include "controllerfixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;

namespace {

const QString loginPath = QStringLiteral("/api/auth/login");
const QString registerPath = QStringLiteral("/api/auth/register");

// Reads the config file fresh from disk and returns its secrets object, or an empty object when
// there is none, so checks see what was really written.
QJsonObject secretsOf(const ControllerFixture &fixture)
{
    return QJsonDocument::fromJson(readFile(fixture.profile.configPath())).object().value(QStringLiteral("secrets")).toObject();
}

} // namespace

class ControllerAccountTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void credentialAnswers_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        // Spaces around the email and message are trimmed in what the controller reports.
        QTest::newRow("sign-in with message")
            << false << 200 << QByteArray(R"({"token":" t0k ","email":" ann@example.com ","message":" Welcome back "})")
            << true << "Welcome back";
        QTest::newRow("sign-in without message")
            << false << 200 << QByteArray(R"({"token":"t0k","email":"ann@example.com"})") << true << "Signed in successfully.";
        QTest::newRow("sign-up without message")
            << true << 201 << QByteArray(R"({"token":"t0k","email":"ann@example.com"})") << true << "Account created successfully.";
        QTest::newRow("rejected with error")
            << false << 401 << QByteArray(R"({"error":" Invalid e-mail or password. "})") << false << "Invalid e-mail or password.";
        QTest::newRow("duplicate account") << true << 409 << QByteArray(R"({"error":"Account exists."})") << false << "Account exists.";
        // A failure body without an error field is shown trimmed as the message; an empty body
        // becomes a fixed text.
        QTest::newRow("failure body without error") << false << 500 << QByteArray(" boom ") << false << "boom";
        QTest::newRow("failure without body") << false << 502 << QByteArray() << false << "No response body.";
    }

    void credentialAnswers()
    {
        QFETCH(bool, signUp);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, success);
        QFETCH(QString, message);
        ControllerFixture fixture;
        const QString path = signUp ? registerPath : loginPath;
        // Whatever the row, the answer goes to the path that the chosen operation calls.
        fixture.server.answer(path, status, answer);
        auto &controller = fixture.startAndInitialize();
        QSignalSpy started(&controller, &SessionController::authOperationStarted);
        QSignalSpy finished(&controller, &SessionController::authOperationFinished);
        QSignalSpy authStates(&controller, &SessionController::authStateChanged);

        // The email has spaces around it and the password has spaces both inside and around it.
        if (signUp)
            controller.signUp(QStringLiteral("  ann@example.com "), QStringLiteral(" pass word "));
        else
            controller.signIn(QStringLiteral("  ann@example.com "), QStringLiteral(" pass word "));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(started.first().at(0).toString(), signUp ? QStringLiteral("signup") : QStringLiteral("signin"));
        QCOMPARE(finished.first().at(0).toBool(), success);
        QCOMPARE(finished.first().at(1).toString(), message);
        const QJsonObject sent = fixture.server.requestsTo(path).first().json();
        QCOMPARE(sent.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
        // The email is sent trimmed, but the password exactly as typed, spaces included.
        QCOMPARE(sent.value(QStringLiteral("password")).toString(), QStringLiteral(" pass word "));
        QCOMPARE(controller.isSignedIn(), success);
        // authStateChanged fires once on success and not at all on failure.
        QCOMPARE(authStates.size(), success ? 1 : 0);
        if (success) {
            QCOMPARE(controller.authEmail(), QStringLiteral("ann@example.com"));
            QCOMPARE(controller.authProvider(), QStringLiteral("email"));
        }
        // Failures write no log line of their own.
        QCOMPARE(fixture.logLines(message).size(), 0);
    }

    void answerWithoutTokenIsNotASignedInAccount()
    {
        ControllerFixture fixture;
        fixture.server.answer(loginPath, 200, R"({"email":"ann@example.com"})");
        auto &controller = fixture.startAndInitialize();
        QSignalSpy authStates(&controller, &SessionController::authStateChanged);
        controller.signIn(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
        // The answer still publishes an auth state with true as its first argument, yet without a
        // token the controller is not signed in and stores no token.
        QTRY_COMPARE(authStates.size(), 1);
        QCOMPARE(authStates.first().at(0).toBool(), true);
        QVERIFY(!controller.isSignedIn());
        QVERIFY(!secretsOf(fixture).contains(QStringLiteral("auth.token")));
    }

    void accountSurvivesRestartAndSignOutClearsIt()
    {
        ControllerFixture fixture;
        fixture.server.answer(loginPath, 200, R"({"token":"token-123","email":"ann@example.com"})");
        auto &controller = fixture.startAndInitialize();
        QSignalSpy finished(&controller, &SessionController::authOperationFinished);
        controller.signIn(QStringLiteral("ann@example.com"), QStringLiteral("password1"));
        QTRY_COMPARE(finished.size(), 1);

        // The first signaling connection, which the check below shows carried no authorization.
        QTRY_COMPARE(fixture.server.signalingConnections(), 1);
        // A fresh controller on the same profile stands in for a restart.
        auto &restarted = fixture.start();
        QSignalSpy published(&restarted, &SessionController::authStateChanged);
        restarted.initialize();
        // initialize publishes the restored account: signed in, email and provider.
        QCOMPARE(published.first(), (QList<QVariant>{true, QStringLiteral("ann@example.com"), QStringLiteral("email")}));
        // The restored token opens the signaling link.
        QTRY_COMPARE(fixture.server.signalingConnections(), 2);
        QCOMPARE(fixture.server.signalingAuthorizations,
                 (QList<QByteArray>{QByteArray(), QByteArray("Bearer token-123")}));

        QSignalSpy signedOut(&restarted, &SessionController::authOperationFinished);
        restarted.signOut();
        // signOut reports at once, with no wait for the event loop.
        QCOMPARE(signedOut.first(), (QList<QVariant>{true, QStringLiteral("Signed out.")}));
        const QJsonObject stored = QJsonDocument::fromJson(readFile(fixture.profile.configPath())).object();
        // Email and provider stay in the config as empty strings, while the token secret is
        // removed.
        QCOMPARE(stored.value(QStringLiteral("auth.email")), QJsonValue(QString()));
        QCOMPARE(stored.value(QStringLiteral("auth.provider")), QJsonValue(QString()));
        QVERIFY(!secretsOf(fixture).contains(QStringLiteral("auth.token")));
        // Yet another start finds no account.
        QVERIFY(!fixture.start().isSignedIn());
    }

    void emailWithoutTokenStartsSignedOut()
    {
        ControllerFixture fixture;
        auto &controller = fixture.start();
        // Settings are written between start and initialize, so initialize is what reads them.
        fixture.config->setValue(QStringLiteral("auth.email"), QStringLiteral("ann@example.com"));
        fixture.config->setValue(QStringLiteral("auth.provider"), QStringLiteral("google"));
        QSignalSpy published(&controller, &SessionController::authStateChanged);
        controller.initialize();
        // With no token, the stored email and provider are ignored and the state is signed out
        // with empty strings.
        QCOMPARE(published.first(), (QList<QVariant>{false, QString(), QString()}));
    }

    void googleCompletion()
    {
        ControllerFixture fixture;
        auto &controller = fixture.startAndInitialize();
        QSignalSpy finished(&controller, &SessionController::authOperationFinished);
        // A blank email is refused, leaving the controller signed out.
        controller.completeGoogleSignIn(QStringLiteral(" "), QStringLiteral("id-token"), QString());
        QCOMPARE(finished.last(), (QList<QVariant>{false, QStringLiteral("Google sign-in did not return a valid account.")}));
        QVERIFY(!controller.isSignedIn());

        // Email, token and refresh token are all trimmed before they are stored.
        controller.completeGoogleSignIn(QStringLiteral(" g@example.com "), QStringLiteral(" id-token "), QStringLiteral(" refresh "));
        QCOMPARE(finished.last(), (QList<QVariant>{true, QStringLiteral("Signed in with Google.")}));
        QCOMPARE(controller.authProvider(), QStringLiteral("google"));
        QCOMPARE(fixture.config->readSecret(QStringLiteral("auth.refresh_token")).value_or(QByteArray()), QByteArray("refresh"));
        QCOMPARE(fixture.config->readSecret(QStringLiteral("auth.token")).value_or(QByteArray()), QByteArray("id-token"));

        // A blank refresh token removes the one stored before.
        controller.completeGoogleSignIn(QStringLiteral("g@example.com"), QStringLiteral("id-token"), QStringLiteral("  "));
        QVERIFY(!secretsOf(fixture).contains(QStringLiteral("auth.refresh_token")));
    }

    void providers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QStringList>("scopes");
        // The scopes used when the server gives none that survive trimming, or no answer at all.
        const QStringList defaults{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
        // Scopes are trimmed, empty ones dropped, and non-strings such as the number 1 turned into
        // text.
        QTest::newRow("enabled")
            << 200 << QByteArray(R"({"providers":{"google":{"enabled":true,"client_id":" cid ","scopes":[" openid ","",1]}}})")
            << true << "cid" << QStringList{QStringLiteral("openid"), QStringLiteral("1")};
        // A blank client id disables the provider even when the server says it is enabled, while
        // its scopes are still taken.
        QTest::newRow("enabled without client id")
            << 200 << QByteArray(R"({"providers":{"google":{"enabled":true,"client_id":" ","scopes":["email"]}}})")
            << false << "" << QStringList{QStringLiteral("email")};
        QTest::newRow("blank scopes") << 200 << QByteArray(R"({"providers":{"google":{"enabled":false,"scopes":[" "]}}})")
                                      << false << "" << defaults;
        // A failed request keeps the defaults and writes one log line, checked at the end.
        QTest::newRow("failure") << 500 << QByteArray() << false << "" << defaults;
    }

    void providers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, enabled);
        QFETCH(QString, clientId);
        QFETCH(QStringList, scopes);
        ControllerFixture fixture;
        fixture.server.answer(QStringLiteral("/api/auth/providers"), status, answer);
        auto &controller = fixture.start();
        QSignalSpy providers(&controller, &SessionController::authProvidersChanged);
        controller.initialize();
        // Two signals: the state published by initialize, then the one from the server's answer.
        QTRY_COMPARE(providers.size(), 2); // published state, then the answer
        QCOMPARE(providers.last(), (QList<QVariant>{enabled, clientId, scopes}));
        QCOMPARE(controller.googleScopes(), scopes);
        QCOMPARE(fixture.logLines(QStringLiteral("Auth providers request failed.")).size(), status == 500 ? 1 : 0);
    }

    void noSecretAppearsInTheClearAnywhere()
    {
        ControllerFixture fixture;
        // Distinct values, so any appearance in a file can be found by plain substring search.
        const QByteArray token = "tok-7f3a9c2e5b1d";
        const QByteArray password = "hunter2-correct-horse";
        fixture.server.answer(loginPath, 200, R"({"token":")" + token + R"(","email":"ann@example.com"})");
        auto &controller = fixture.startAndInitialize();
        QSignalSpy finished(&controller, &SessionController::authOperationFinished);
        controller.signIn(QStringLiteral("ann@example.com"), QString::fromLatin1(password));
        QTRY_COMPARE(finished.size(), 1);
        controller.completeGoogleSignIn(QStringLiteral("g@example.com"), QStringLiteral("google-id-token-88"),
                                        QStringLiteral("google-refresh-99"));
        QTRY_VERIFY(fixture.server.signalingConnections() > 0);
        const QByteArray privateKey = fixture.config->readSecret(QStringLiteral("device.private_key")).value_or(QByteArray());
        QVERIFY(!privateKey.isEmpty());

        // The secrets section is set aside; every other part of the config must be free of these
        // values.
        QJsonObject config = QJsonDocument::fromJson(readFile(fixture.profile.configPath())).object();
        config.remove(QStringLiteral("secrets"));
        const QByteArray plainConfig = QJsonDocument(config).toJson();
        const QByteArray logs = readFile(fixture.clientLog()) + readFile(fixture.auditLogPath());
        for (const QByteArray &secret : {token, password, QByteArray("google-id-token-88"), QByteArray("google-refresh-99"),
                                         privateKey.toBase64(), privateKey.mid(72).toHex()}) {
            QVERIFY2(!plainConfig.contains(secret), secret.constData());
            QVERIFY2(!logs.contains(secret), secret.constData());
        }
    }
};

// Runs every slot of this class and returns QTest's result, non-zero when a test failed.
int runControllerAccountTest(int argc, char **argv)
{
    ControllerAccountTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "controlleraccounttest.moc"
