// Optional accounts: providers, e-mail sign-in and sign-up, Google completion, sign-out.
#include "core/sessioncontroller.h"

#include "core/serverapi.h"
#include "protocol/wiremembers.h"
#include "storage/configstore.h"

#include <QJsonArray>

namespace mirel::core {

namespace {

// Keys for the account e-mail and provider, which go through config values; the two token keys go
// through the secret calls (readSecret, writeSecret, removeSecret) instead.
const QString emailKey = QStringLiteral("auth.email");
const QString providerKey = QStringLiteral("auth.provider");
const QString tokenSecret = QStringLiteral("auth.token");
const QString refreshTokenSecret = QStringLiteral("auth.refresh_token");

// Fallback scope list. onProvidersAnswer uses it whenever the answer yields no non-blank scope,
// including when the request fails.
QStringList defaultGoogleScopes()
{
    return {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
}

} // namespace

// Needs both a non-blank token and a non-blank e-mail. A blank token or a blank e-mail alone
// counts as signed out.
bool SessionController::isSignedIn() const
{
    return !authToken.trimmed().isEmpty() && !authEmailText.trimmed().isEmpty();
}

QString SessionController::authEmail() const
{
    return authEmailText;
}

QString SessionController::authProvider() const
{
    return authProviderText;
}

bool SessionController::googleSignInEnabled() const
{
    return googleEnabled;
}

QString SessionController::googleClientId() const
{
    return googleClientIdText;
}

QStringList SessionController::googleScopes() const
{
    return googleScopeList;
}

// Loads the stored account. The provider defaults to "email" when nothing is stored. A missing or
// blank token then clears both e-mail and provider, so neither survives without a token.
void SessionController::restoreAuth()
{
    authEmailText = config->value(emailKey).toString().trimmed();
    authProviderText = config->value(providerKey).toString().trimmed();
    if (authProviderText.isEmpty())
        authProviderText = QStringLiteral("email");
    // value_or turns a missing secret into an empty byte array. The check below treats that the
    // same as a stored blank token.
    authToken = QString::fromUtf8(config->readSecret(tokenSecret).value_or(QByteArray())).trimmed();
    // A stored e-mail without a token is not a signed-in account.
    if (authToken.isEmpty()) {
        authEmailText.clear();
        authProviderText.clear();
    }
}

// The request is asynchronous and its answer goes to onProvidersAnswer. That method emits
// authProvidersChanged whether the request succeeded or failed.
void SessionController::refreshAuthProviders()
{
    api->get(QStringLiteral("/api/auth/providers"), {}, [this](const ApiReply &reply) { onProvidersAnswer(reply); });
}

void SessionController::onProvidersAnswer(const ApiReply &reply)
{
    // Reset first, so a failed or partial answer leaves Google disabled with an empty client id
    // rather than keeping the previous provider state.
    googleEnabled = false;
    googleClientIdText.clear();
    googleScopeList.clear();
    if (reply.succeeded) {
        const QJsonObject google = reply.object().value(QStringLiteral("providers")).toObject()
                                       .value(QStringLiteral("google")).toObject();
        googleClientIdText = google.value(QStringLiteral("client_id")).toString().trimmed();
        // Google counts as enabled only when the server says so and also gives a non-blank client
        // id. An answer with enabled true and an empty id stays disabled.
        googleEnabled = google.value(QStringLiteral("enabled")).toBool() && !googleClientIdText.isEmpty();
        for (const QJsonValue &scope : google.value(QStringLiteral("scopes")).toArray()) {
            // toVariant().toString() also takes JSON scalars that are not strings, and blank
            // entries are skipped. For example, ["openid", " ", ""] yields just "openid".
            const QString text = scope.toVariant().toString().trimmed();
            if (!text.isEmpty())
                googleScopeList << text;
        }
    } else {
        reply.logFailure(QStringLiteral("auth"), QStringLiteral("Auth providers request failed."));
    }
    if (googleScopeList.isEmpty())
        googleScopeList = defaultGoogleScopes();
    Q_EMIT authProvidersChanged(googleEnabled, googleClientIdText, googleScopeList);
}

void SessionController::signIn(const QString &email, const QString &password)
{
    submitCredentials(QStringLiteral("/api/auth/login"), QStringLiteral("signin"), email, password,
                      QStringLiteral("Signed in successfully."));
}

void SessionController::signUp(const QString &email, const QString &password)
{
    submitCredentials(QStringLiteral("/api/auth/register"), QStringLiteral("signup"), email, password,
                      QStringLiteral("Account created successfully."));
}

// Shared by signIn and signUp. mode tags authOperationStarted, and successMessage is used only
// when the server's success answer carries no message of its own.
void SessionController::submitCredentials(const QString &path, const QString &mode, const QString &email,
                                          const QString &password, const QString &successMessage)
{
    Q_EMIT authOperationStarted(mode);
    const QJsonObject body{{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}};
    // successMessage is captured by value because the reply arrives later. this is captured
    // directly, so the controller has to still exist when the reply comes.
    api->post(path, body, [this, successMessage](const ApiReply &reply) {
        const QJsonObject answer = reply.object();
        if (!reply.succeeded) {
            const QString error = answer.value(QStringLiteral("error")).toString().trimmed();
            // The server's own error text wins; reply.errorText() is used only when the answer
            // carries none.
            Q_EMIT authOperationFinished(false, error.isEmpty() ? reply.errorText() : error);
            return;
        }
        // Token and e-mail are trimmed and stored as received. isSignedIn still requires both to
        // be non-blank.
        authToken = answer.value(QStringLiteral("token")).toString().trimmed();
        authEmailText = answer.value(QStringLiteral("email")).toString().trimmed();
        authProviderText = QStringLiteral("email");
        persistAuth();
        Q_EMIT authStateChanged(true, authEmailText, authProviderText);
        const QString message = answer.value(protocol::member::message).toString().trimmed();
        Q_EMIT authOperationFinished(true, message.isEmpty() ? successMessage : message);
        // Server sync starts only after the account is persisted and both signals have gone out.
        startServerSync();
    });
}

// Unlike the e-mail path, blank input is rejected before any field changes, so a bad result leaves
// the current account untouched.
void SessionController::completeGoogleSignIn(const QString &email, const QString &token, const QString &refreshToken)
{
    if (email.trimmed().isEmpty() || token.trimmed().isEmpty()) {
        Q_EMIT authOperationFinished(false, QStringLiteral("Google sign-in did not return a valid account."));
        return;
    }
    authToken = token.trimmed();
    authEmailText = email.trimmed();
    authProviderText = QStringLiteral("google");
    persistAuth();
    // A refresh token is stored only on this path. An empty one removes any earlier stored refresh
    // token instead of leaving the old one in place.
    if (refreshToken.trimmed().isEmpty())
        config->removeSecret(refreshTokenSecret);
    else
        config->writeSecret(refreshTokenSecret, refreshToken.trimmed().toUtf8());
    Q_EMIT authStateChanged(true, authEmailText, authProviderText);
    Q_EMIT authOperationFinished(true, QStringLiteral("Signed in with Google."));
    startServerSync();
}

// Local only, with no server call. persistAuth writes the emptied fields and removes the token
// secret, and the refresh token is removed separately.
void SessionController::signOut()
{
    authToken.clear();
    authEmailText.clear();
    authProviderText.clear();
    persistAuth();
    config->removeSecret(refreshTokenSecret);
    Q_EMIT authStateChanged(false, QString(), QString());
    Q_EMIT authOperationFinished(true, QStringLiteral("Signed out."));
}

// Config values are saved explicitly, while the token goes to the secret store. A blank token
// removes the secret rather than writing an empty one.
void SessionController::persistAuth()
{
    config->setValue(emailKey, authEmailText);
    config->setValue(providerKey, authProviderText);
    config->save();
    if (authToken.trimmed().isEmpty())
        config->removeSecret(tokenSecret);
    else
        config->writeSecret(tokenSecret, authToken.toUtf8());
}

} // namespace mirel::core
