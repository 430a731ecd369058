// Optional accounts: providers, e-mail sign-in and sign-up, Google completion, sign-out.
#include "core/account.h"

#include "core/serverapi.h"
#include "protocol/wiremembers.h"
#include "storage/configstore.h"

#include <QJsonArray>

namespace mirel::core {

namespace {

// Email and provider are kept as plain config values through setValue, while both tokens go
// through the secret store with writeSecret and removeSecret.
const QString emailKey = QStringLiteral("auth.email");
const QString providerKey = QStringLiteral("auth.provider");
const QString tokenSecret = QStringLiteral("auth.token");
const QString refreshTokenSecret = QStringLiteral("auth.refresh_token");

// Used whenever the providers answer fails or lists no usable scopes, so googleScopes never
// returns an empty list once providers were fetched.
QStringList defaultGoogleScopes()
{
    return {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
}

} // namespace

Account::Account(ConfigStore *config, ServerApi *api, QObject *parent)
    : QObject(parent), config(config), api(api)
{
}

// Both the token and the e-mail must be non-blank; restore and signOut clear them together, so a
// half-stored account reads as signed out.
bool Account::isSignedIn() const
{
    return !tokenText.trimmed().isEmpty() && !emailText.trimmed().isEmpty();
}

QString Account::email() const
{
    return emailText;
}

QString Account::provider() const
{
    return providerText;
}

QString Account::token() const
{
    return tokenText;
}

bool Account::googleEnabled() const
{
    return google;
}

QString Account::googleClientId() const
{
    return googleClientIdText;
}

QStringList Account::googleScopes() const
{
    return googleScopeList;
}

void Account::restore()
{
    emailText = config->value(emailKey).toString().trimmed();
    providerText = config->value(providerKey).toString().trimmed();
    // An account stored without a provider counts as an e-mail account.
    if (providerText.isEmpty())
        providerText = QStringLiteral("email");
    // A missing secret reads as an empty token, which then clears the e-mail and provider below.
    tokenText = QString::fromUtf8(config->readSecret(tokenSecret).value_or(QByteArray())).trimmed();
    // A stored e-mail without a token is not a signed-in account.
    if (tokenText.isEmpty()) {
        emailText.clear();
        providerText.clear();
    }
}

void Account::refreshProviders()
{
    // The answer arrives later, through the callback, in onProvidersAnswer; until then the
    // previous provider state stays.
    api->get(QStringLiteral("/api/auth/providers"), {}, [this](const ApiReply &reply) { onProvidersAnswer(reply); });
}

void Account::onProvidersAnswer(const ApiReply &reply)
{
    // Resetting first means a failed request leaves Google sign-in switched off instead of keeping
    // an older answer.
    google = false;
    googleClientIdText.clear();
    googleScopeList.clear();
    if (reply.succeeded) {
        const QJsonObject answer = reply.object().value(QStringLiteral("providers")).toObject()
                                       .value(QStringLiteral("google")).toObject();
        googleClientIdText = answer.value(QStringLiteral("client_id")).toString().trimmed();
        // Google counts as enabled only when the server says so and also sends a non-blank client
        // id.
        google = answer.value(QStringLiteral("enabled")).toBool() && !googleClientIdText.isEmpty();
        for (const QJsonValue &scope : answer.value(QStringLiteral("scopes")).toArray()) {
            // Values go through QVariant, so a non-string scope still becomes text; blank ones are
            // dropped.
            const QString text = scope.toVariant().toString().trimmed();
            if (!text.isEmpty())
                googleScopeList << text;
        }
    } else {
        reply.logFailure(QStringLiteral("auth"), QStringLiteral("Auth providers request failed."));
    }
    if (googleScopeList.isEmpty())
        googleScopeList = defaultGoogleScopes();
    // Emitted on success and on failure alike, so listeners always learn the outcome of
    // refreshProviders.
    Q_EMIT providersChanged(google, googleClientIdText, googleScopeList);
}

void Account::signIn(const QString &email, const QString &password)
{
    submitCredentials(QStringLiteral("/api/auth/login"), QStringLiteral("signin"), email, password,
                      QStringLiteral("Signed in successfully."));
}

void Account::signUp(const QString &email, const QString &password)
{
    submitCredentials(QStringLiteral("/api/auth/register"), QStringLiteral("signup"), email, password,
                      QStringLiteral("Account created successfully."));
}

// Shared by signIn and signUp; mode tells listeners which one started, and the e-mail is trimmed
// while the password is sent as typed.
void Account::submitCredentials(const QString &path, const QString &mode, const QString &email,
                                const QString &password, const QString &successMessage)
{
    Q_EMIT operationStarted(mode);
    const QJsonObject body{{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}};
    api->post(path, body, [this, successMessage](const ApiReply &reply) {
        const QJsonObject answer = reply.object();
        if (!reply.succeeded) {
            const QString error = answer.value(QStringLiteral("error")).toString().trimmed();
            // The server's own error text is preferred; without it the reply's generic error text
            // is shown.
            Q_EMIT operationFinished(false, error.isEmpty() ? reply.errorText() : error);
            return;
        }
        // The stored account uses the token and e-mail from the server's answer, not the ones the
        // user typed, with provider "email".
        take(answer.value(QStringLiteral("token")).toString().trimmed(),
             answer.value(QStringLiteral("email")).toString().trimmed(), QStringLiteral("email"));
        const QString message = answer.value(protocol::member::message).toString().trimmed();
        Q_EMIT operationFinished(true, message.isEmpty() ? successMessage : message);
        Q_EMIT signedIn();
    });
}

void Account::completeGoogleSignIn(const QString &email, const QString &token, const QString &refreshToken)
{
    // Blank values are rejected before anything is stored, so a bad Google result leaves the
    // current account untouched.
    if (email.trimmed().isEmpty() || token.trimmed().isEmpty()) {
        Q_EMIT operationFinished(false, QStringLiteral("Google sign-in did not return a valid account."));
        return;
    }
    // A blank refresh token removes the stored one, so a refresh token from an earlier sign-in
    // does not stay behind.
    if (refreshToken.trimmed().isEmpty())
        config->removeSecret(refreshTokenSecret);
    else
        config->writeSecret(refreshTokenSecret, refreshToken.trimmed().toUtf8());
    take(token.trimmed(), email.trimmed(), QStringLiteral("google"));
    Q_EMIT operationFinished(true, QStringLiteral("Signed in with Google."));
    Q_EMIT signedIn();
}

// Persists before emitting stateChanged, so listeners that read the config already see the new
// account.
void Account::take(const QString &token, const QString &email, const QString &provider)
{
    tokenText = token;
    emailText = email;
    providerText = provider;
    persist();
    Q_EMIT stateChanged(true, emailText, providerText);
}

void Account::signOut()
{
    tokenText.clear();
    emailText.clear();
    providerText.clear();
    // Persisting with an empty token removes the token secret; the refresh token is removed
    // separately after it.
    persist();
    config->removeSecret(refreshTokenSecret);
    Q_EMIT stateChanged(false, QString(), QString());
    Q_EMIT operationFinished(true, QStringLiteral("Signed out."));
}

void Account::persist()
{
    config->setValue(emailKey, emailText);
    config->setValue(providerKey, providerText);
    config->save();
    // A blank token removes the secret instead of storing an empty value, matching the check in
    // isSignedIn.
    if (tokenText.trimmed().isEmpty())
        config->removeSecret(tokenSecret);
    else
        config->writeSecret(tokenSecret, tokenText.toUtf8());
}

} // namespace mirel::core
